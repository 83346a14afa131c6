#pragma once

#include "kit/ThemeMode.h"

#include <QAbstractButton>
#include <QWidget>

namespace tavelo {

// One 26 × 22 button of the ThemeSwitch.
class ThemeModeButton : public QAbstractButton {
    Q_OBJECT
public:
    ThemeModeButton(ThemeMode mode, QWidget* parent = nullptr);
    ThemeMode mode() const { return mode_; }
    // Selected when the stored "themeMode" string is exactly this mode's raw value.
    bool isSelected() const;
    QSize sizeHint() const override { return { 26, 22 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeMode mode_;
};

// The three-button theme picker (system, light, dark) in a rounded trough. It reads and writes
// "themeMode" through Theme::shared(); an unknown stored value selects no button until a click
// replaces it.
class ThemeSwitch : public QWidget {
    Q_OBJECT
public:
    explicit ThemeSwitch(QWidget* parent = nullptr);

    ThemeModeButton* button(ThemeMode mode) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavelo
