#pragma once

#include "capture/CaptureTestSupport.h"
#include "support/GnomeDesktop.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavelo::test {

struct AnsweredStart {
    std::optional<RecordingError> error;
    bool chooserShown = false;
};

// Starts a take on the desktop. The chooser, when it comes, gets `answer`; with none it is only
// looked for, as it must not come.
inline AnsweredStart startAnswering(GnomeDesktop& desktop, RecordingCoordinator& coordinator,
    const CaptureSource& source, std::optional<GnomeDesktop::Answer> answer)
{
    AnsweredStart result;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await coordinator.start(source, std::nullopt, std::nullopt, false);
        } catch (const RecordingError& e) {
            result.error = e;
        }
        done = true;
    };
    auto task = run();
    if (answer) {
        result.chooserShown = desktop.answerChooser(*answer);
        EXPECT_TRUE(result.chooserShown) << desktop.failure().toStdString();
    }
    QDeadlineTimer deadline(std::chrono::seconds(20));
    while (!done && !deadline.hasExpired()) {
        const QImage screen = desktop.screenshot(std::chrono::milliseconds(200));
        if (!screen.isNull() && GnomeDesktop::findChooser(screen)) result.chooserShown = true;
    }
    EXPECT_TRUE(done) << "the start did not end";
    return result;
}

// The left edge of the moving picture's orange square on a decoded frame's middle row; -1 when
// not seen there.
inline int squareAt(const QImage& frame)
{
    const int row = frame.height() / 2;
    for (int x = 0; x < frame.width(); ++x) {
        const QRgb p = frame.pixel(x, row);
        if (qRed(p) > 200 && qGreen(p) > 80 && qGreen(p) < 160 && qBlue(p) < 70) return x;
    }
    return -1;
}

// Whether a pointer sample of the take lies within a pixel of `pixel` (in the take's pixels).
inline bool hasPointerAt(const RecordingMeta& meta, QPointF pixel)
{
    return std::any_of(meta.cursor.begin(), meta.cursor.end(), [&](const CursorSample& s) {
        return std::abs(s.x * meta.pixelWidth - pixel.x()) <= 1
            && std::abs(s.y * meta.pixelHeight - pixel.y()) <= 1;
    });
}

} // namespace tavelo::test
