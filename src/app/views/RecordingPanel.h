#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QScreen;
class QVariantAnimation;

namespace tavelo {

class AppModel;
class HoverTracker;
class VoiceBars;

// The panel's Stop button: a red capsule with a white square and "Stop". The panel fades and
// scales it in with its hover.
class PanelStopButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelStopButton(QWidget* parent = nullptr);
    // 0…1: hidden … fully shown (drawn at 80 % … 100 % of its size about its centre).
    void setReveal(qreal reveal);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal reveal_ = 0;
};

// The floating panel that stands in for the application's windows while a recording runs: a dark
// pill at the bottom centre of the screen with the countdown, then a red dot, the elapsed time
// and the voice bars; the Stop button appears while the pointer is over it. A frameless tool
// window above all others that never takes the focus, moved by dragging its background.
class RecordingPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 56;
    static constexpr int kBottomMargin = 14;
    static constexpr int kHoverMs = 280;

    explicit RecordingPanel(AppModel& model, QWidget* parent = nullptr);

    // Its place on a screen's available area: centred, 14 points above the bottom edge.
    static QPoint placement(const QRect& available);
    void placeOn(QScreen* screen);
    // Shows it in front without activating the application.
    void present();

    // "Starting in 3" while counting down, else the elapsed time.
    QString statusText() const;
    bool isHovering() const { return hovering_; }
    // 0…1: how far the hover look (taller pill, Stop button) has come in.
    qreal hoverProgress() const { return hoverProgress_; }
    QRectF pillRect() const { return pill_; }
    PanelStopButton* stopButton() const { return stop_; }
    VoiceBars* voiceBars() const { return bars_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovering(bool hovering);
    void relayOut();

    AppModel& model_;
    HoverTracker* hover_;
    VoiceBars* bars_;
    PanelStopButton* stop_;
    QVariantAnimation* hoverAnimation_;
    bool hovering_ = false;
    qreal hoverProgress_ = 0;
    QRectF pill_;
    QRectF dot_;
    QRectF text_;
    std::optional<QPoint> dragOffset_;
    bool composited_ = true;
};

} // namespace tavelo
