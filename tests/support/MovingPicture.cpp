// A Wayland client for the tests and the capture benchmark on a headless GNOME: a window that
// fills the monitor and changes 60 times a second.
//   tavelo_moving_picture            an orange square crossing a dark window, 12 px a frame, so a
//                                    test can tell pictures apart by the square's place
//   tavelo_moving_picture --busy     moving bands and a few hundred blocks of new colour every
//                                    frame, the same load as the benchmark's X11 run
//   tavelo_moving_picture --window   the square in a window of 640 × 360 rather than the monitor
// Prints "shown" once its first picture is on the screen.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>
#include <random>

namespace {

class MovingPicture : public QRasterWindow {
public:
    explicit MovingPicture(bool busy)
        : busy_(busy)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            // Frames follow the clock, so a late tick skips ahead rather than slowing the motion.
            frame_ = clock_.nsecsElapsed() * 60 / 1000000000;
            update();
        });
        clock_.start();
        timer_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (busy_) {
            // Bands and blocks land on what earlier frames left, as on an X11 window.
            if (background_.size() != size()) {
                background_ = QImage(size(), QImage::Format_RGB32);
                background_.fill(Qt::black);
            }
            QPainter canvas(&background_);
            const int w = width(), h = height();
            const int band = int(frame_ * 12 % w);
            canvas.fillRect(band, 0, w / 16, h, QColor::fromRgb(random_() & 0xffffff));
            for (int i = 0; i < 300; ++i)
                canvas.fillRect(int(random_() % 20) * w / 20, int(random_() % 20) * h / 20, w / 20, h / 20,
                    QColor::fromRgb(random_() & 0xffffff));
            canvas.end();
            painter.drawImage(0, 0, background_);
        } else {
            painter.fillRect(QRect(QPoint(0, 0), size()), QColor(20, 24, 40));
            const int side = 160;
            const int x = int(frame_ * 12 % (width() - side));
            painter.fillRect(x, (height() - side) / 2, side, side, QColor(240, 120, 20));
        }
        if (!shown_) {
            shown_ = true;
            std::printf("shown\n");
            std::fflush(stdout);
        }
    }

private:
    bool busy_;
    bool shown_ = false;
    qint64 frame_ = 0;
    QElapsedTimer clock_;
    QTimer timer_;
    QImage background_;
    std::mt19937 random_ { 7 };
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    // The window's picture is its content alone, with no frame drawn by Qt around it.
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    QGuiApplication app(argc, argv);
    MovingPicture window(app.arguments().contains(QStringLiteral("--busy")));
    window.setTitle(QStringLiteral("Moving picture"));
    if (app.arguments().contains(QStringLiteral("--window"))) {
        window.resize(640, 360);
        window.show();
    } else {
        window.showFullScreen();
    }
    return app.exec();
}
