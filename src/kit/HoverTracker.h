#pragma once

#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

namespace tavelo {

// Reports whether the pointer is over a widget (its content included), also while the application
// is inactive, as a floating panel in front of other applications needs. Give it the widget that
// holds the content; it takes the widget's size and follows its geometry and visibility.
//
// Enter and leave events drive it while the application is active. While it is inactive, the
// window system may hold those events back, so it also compares the pointer's position with the
// widget's visible rectangle 10 times a second. Every change is reported on the next turn of the
// event loop, in the order it was seen.
class HoverTracker : public QObject {
    Q_OBJECT
public:
    explicit HoverTracker(QWidget* target);

    bool isHovering() const { return hovering_; }

    // Compares the pointer's position with the widget's visible area now (what the poll does).
    void checkPointer();

    static constexpr int kPollIntervalMs = 100;
    bool isPolling() const;

signals:
    void hoveringChanged(bool hovering);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(bool hovering);
    void updatePolling();

    QPointer<QWidget> target_;
    bool hovering_ = false;
    // The last state handed to the event loop, so the poll adds only real changes.
    bool reported_ = false;
    QTimer* poll_;
};

} // namespace tavelo
