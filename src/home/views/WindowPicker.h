#pragma once

#include "capture/WindowChoice.h"

#include <QAbstractButton>
#include <QDialog>

#include <functional>
#include <vector>

namespace tavelo {

class HomeModel;
class KButton;

// One window of the picker: its thumbnail (or the window symbol) in a 136-point well, then its
// program's name and its title, each on one line. The outline thickens under the pointer.
class WindowCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWell = 136;

    explicit WindowCard(const WindowChoice& choice, QWidget* parent = nullptr);

    const WindowChoice& choice() const { return choice_; }
    bool isHovering() const { return hovering_; }
    // Where the thumbnail is drawn inside the card (scaled to fit, never cropped).
    QRectF imageRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WindowChoice choice_;
    bool hovering_ = false;
};

// The window picker: a window-modal 720 × 520 sheet over the home window listing the windows the
// user may record, three to a row. A choice closes it, brings the window to the front and starts
// the take; Cancel or Escape closes it and records nothing. It closes by setting the model's
// window choices back to none; the home window does the rest.
class WindowPicker : public QDialog {
    Q_OBJECT
public:
    // How a chosen window is brought to the front; by default the window manager is asked off the
    // GUI thread. Tests give their own.
    using Activator = std::function<void(std::uint32_t window)>;

    WindowPicker(HomeModel& model, std::vector<WindowChoice> choices, QWidget* parent = nullptr,
        Activator activate = {});

    const std::vector<WindowCard*>& cards() const { return cards_; }
    KButton* cancelButton() const { return cancel_; }

    void choose(const WindowChoice& choice);
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    HomeModel& model_;
    Activator activate_;
    std::vector<WindowCard*> cards_;
    KButton* cancel_;
};

} // namespace tavelo
