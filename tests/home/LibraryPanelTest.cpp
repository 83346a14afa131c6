#include "home/views/LibraryPanel.h"

#include "FakeHomeModel.h"
#include "LibraryFixture.h"
#include "home/LibraryPanelModel.h"
#include "home/Thumbnail.h"
#include "home/views/RecordingCard.h"
#include "kit/KButton.h"
#include "kit/KSegmented.h"
#include "kit/KText.h"
#include "kit/KitTestEnvironment.h"
#include "media/MediaEngineFixture.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

class LibraryPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDateTime now = sampleLibraryNow();
        int variant = 0;
        for (const LibraryRecording& recording : sampleLibrary())
            projects.push_back(writeSampleRecording(dir.path(), recording, now, variant++));
    }

    void show(QWidget& widget)
    {
        widget.resize(699, 670);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }

    QTemporaryDir dir;
    std::vector<Project> projects; // newest first
    FakeHomeModel model;
};

} // namespace

// Which body shows, what the header counts and whether the controls are there, as the library,
// the search and the filter change.
TEST_F(LibraryPanelTest, BodyCountAndControls)
{
    LibraryPanel panel(model);
    show(panel);
    EXPECT_EQ(panel.body(), LibraryBody::emptyLibrary);
    EXPECT_EQ(panel.countChip()->text(), "0");
    EXPECT_TRUE(panel.controlsRow()->isHidden());
    EXPECT_FALSE(panel.emptyLibrary()->isHidden());

    model.setRecents({ projects[1], projects[2] }); // two ordinary recordings
    EXPECT_EQ(panel.body(), LibraryBody::groups);
    EXPECT_EQ(panel.countChip()->text(), "2");
    EXPECT_FALSE(panel.controlsRow()->isHidden());
    EXPECT_FALSE(panel.scrollArea()->isHidden());

    // The filter alone leaves nothing: the count still counts all, the text quotes nothing.
    emit panel.filterControl()->selectionChanged(QVariant::fromValue(int(LibraryFilter::autoDemos)));
    EXPECT_EQ(panel.body(), LibraryBody::noMatch);
    EXPECT_EQ(panel.noMatchText()->text(), QStringLiteral("Nothing matches \u201C\u201D."));
    EXPECT_EQ(panel.countChip()->text(), "2");
    EXPECT_FALSE(panel.controlsRow()->isHidden());

    // A search typed before the last recording went still gives the placeholder once it is gone.
    emit panel.filterControl()->selectionChanged(QVariant::fromValue(int(LibraryFilter::all)));
    QTest::keyClicks(panel.searchField()->edit(), "zebra");
    EXPECT_EQ(panel.listing().query(), "zebra");
    EXPECT_EQ(panel.noMatchText()->text(), QStringLiteral("Nothing matches \u201Czebra\u201D."));
    model.setRecents({});
    EXPECT_EQ(panel.body(), LibraryBody::emptyLibrary);
}

// Cards follow the listing: grouped by day, newest first, found by their title; a card stays the
// same widget (and keeps its picture) while its project stays listed.
TEST_F(LibraryPanelTest, CardsByDayAndSearch)
{
    LibraryPanel panel(model);
    show(panel);
    model.setRecents(projects);
    const auto& groups = panel.grid()->groups();
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front().title, "Today");
    std::size_t cards = 0;
    for (const auto& group : groups)
        cards += group.cards.size();
    EXPECT_EQ(cards, projects.size());

    RecordingCard* first = panel.card(projects[0].folder);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title(), "Create a project and invite a teammate");
    ASSERT_TRUE(waitUntil([&] { return first->isLoaded(); }, 10000));
    EXPECT_FALSE(first->thumbnail().isNull());
    EXPECT_EQ(first->lengthText(), "1:26"); // 48 + 38 seconds kept
    EXPECT_TRUE(first->subtitle().endsWith(QStringLiteral("  \u00B7  48.2 MB")))
        << first->subtitle().toStdString();

    QTest::keyClicks(panel.searchField()->edit(), "TOUR OF");
    ASSERT_EQ(panel.grid()->groups().size(), 1u);
    ASSERT_EQ(panel.grid()->groups().front().cards.size(), 1u);
    EXPECT_EQ(panel.grid()->groups().front().cards.front()->title(), "Tour of figma.com");
    EXPECT_EQ(panel.card(projects[0].folder), nullptr);

    panel.searchField()->edit()->clear();
    emit panel.searchField()->edit()->textEdited(QString());
    RecordingCard* again = panel.card(projects[3].folder);
    model.setRecents(projects); // a reload after a take
    EXPECT_EQ(panel.card(projects[3].folder), again);
}

// A click opens the recording; the icon buttons and the menu's actions reveal and trash it
// without opening it; trashing asks nothing.
TEST_F(LibraryPanelTest, CardActions)
{
    LibraryPanel panel(model);
    show(panel);
    model.setRecents({ projects[0] });
    RecordingCard* card = panel.card(projects[0].folder);
    ASSERT_NE(card, nullptr);
    QTest::mouseMove(card, card->rect().center());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)));
    QCoreApplication::sendEvent(card, &enter);
    ASSERT_TRUE(card->isHovering());
    ASSERT_NE(card->trashButton(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return card->hoverProgress() == 1.0; }));
    EXPECT_EQ(card->trashButton()->toolTip(), "Move to Trash");
    EXPECT_EQ(card->revealButton()->toolTip(), "Show in Files");

    QTest::mouseClick(card->trashButton(), Qt::LeftButton);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() / 2));
    EXPECT_EQ(model.calls, QStringList({ "trash " + projects[0].folder, "open " + projects[0].folder }));
}

// A card's picture is the stored "thumbnail.jpg" when it is whole; without one it is made from the
// movie off the GUI thread and written beside it.
TEST_F(LibraryPanelTest, CardMakesItsThumbnailOnce)
{
    Project recording;
    recording.folder = dir.filePath("Recording 2026-03-30 07.00.00");
    QDir().mkpath(recording.folder);
    ASSERT_TRUE(writeNumberedMovie(recording.screenMoviePath(), 1.5, QColor(30, 60, 90), 0));
    recording.meta.duration = 1.5;
    recording.meta.createdAt = QDateTime::currentDateTimeUtc();
    LibraryPanel panel(model);
    show(panel);
    model.setRecents({ recording });
    RecordingCard* card = panel.card(recording.folder);
    ASSERT_TRUE(waitUntil([&] { return card->isLoaded(); }, 10000));
    EXPECT_EQ(frameNumber(card->thumbnail()), 22);
    EXPECT_TRUE(QFile::exists(thumbnailPath(recording)));
    EXPECT_EQ(card->lengthText(), "0:01");
}

// A card keeps its picture at the size it shows it, and lets go of it once scrolled far off
// screen; scrolled back, it reads it again.
TEST_F(LibraryPanelTest, CardsHoldPicturesAtTheirSizeAndOnlyNearTheView)
{
    const QDateTime now = sampleLibraryNow();
    std::vector<Project> many;
    for (int copy = 0; copy < 6; ++copy) {
        int variant = 0;
        for (LibraryRecording recording : sampleLibrary()) {
            recording.name += QStringLiteral(" %1").arg(copy);
            recording.ageSeconds += copy * 60;
            many.push_back(writeSampleRecording(dir.path(), recording, now, variant++));
        }
    }
    LibraryPanel panel(model);
    show(panel);
    model.setRecents(many);
    QScrollBar* bar = panel.scrollArea()->verticalScrollBar();
    const int viewHeight = panel.scrollArea()->viewport()->height();
    ASSERT_GT(bar->maximum(), 4 * viewHeight) << "enough cards to scroll far";
    const auto cards = [&] {
        std::vector<RecordingCard*> all;
        for (const auto& group : panel.grid()->groups())
            all.insert(all.end(), group.cards.begin(), group.cards.end());
        return all;
    };
    // A card's place in the scrolled area.
    const auto placeOf = [&](RecordingCard* card) {
        return QRect(card->mapTo(panel.scrollArea()->widget(), QPoint()), card->size());
    };
    const auto inView = [&](RecordingCard* card) {
        return placeOf(card).intersects(
            QRect(QPoint(0, bar->value()), panel.scrollArea()->viewport()->size()));
    };
    const auto visibleLoaded = [&] {
        for (RecordingCard* card : cards())
            if (inView(card) && card->thumbnail().isNull()) return false;
        return true;
    };
    RecordingCard* first = cards().front();
    for (int top = 0;; top = std::min(top + viewHeight / 2, bar->maximum())) {
        bar->setValue(top);
        ASSERT_TRUE(waitUntil(visibleLoaded, 10000)) << "at " << top;
        if (top == bar->maximum()) break;
    }
    const qreal ratio = panel.devicePixelRatioF();
    int held = 0;
    for (RecordingCard* card : cards()) {
        const QImage picture = card->thumbnail();
        if (picture.isNull()) continue;
        ++held;
        const qreal width = card->width() * ratio;
        const qreal height = std::round(card->width() / RecordingCard::kPictureAspect) * ratio;
        EXPECT_LE(std::min(picture.width() / width, picture.height() / height), 1.02)
            << picture.width() << " x " << picture.height() << " for " << width << " x " << height;
        const int distance = std::max(
            bar->value() - card->geometry().bottom(), card->geometry().top() - bar->value() - viewHeight);
        EXPECT_LE(distance, 3 * viewHeight) << "a picture far off screen is let go";
    }
    EXPECT_LT(held, int(many.size()));
    EXPECT_TRUE(first->thumbnail().isNull());

    bar->setValue(0);
    EXPECT_TRUE(waitUntil([&] { return !first->thumbnail().isNull(); }, 10000)) << "read again";
}
