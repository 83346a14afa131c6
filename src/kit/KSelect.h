#pragma once

#include "kit/KOption.h"

#include <QWidget>

class QMenu;

namespace tavelo {

// A pull-down menu drawn as a 30-point field: the selected option's label, then the
// "chevron.up.chevron.down" symbol. A click opens a menu of the options in order; choosing one
// selects its value. The field takes the width its caller gives it.
class KSelect : public QWidget {
    Q_OBJECT
public:
    explicit KSelect(const QList<KOption>& options = {}, QWidget* parent = nullptr);

    QList<KOption> options() const { return options_; }
    void setOptions(const QList<KOption>& options);
    QVariant selection() const { return selection_; }
    void setSelection(const QVariant& value);
    int selectedIndex() const { return indexOfSelection(options_, selection_); }
    // The label shown: that of the first option equal to the selection, empty when none is.
    QString shownLabel() const;

    bool isHovering() const { return hovering_; }

    // Builds the menu the field opens (exposed so tests can choose from it without a popup).
    QMenu* makeMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose an option (also one equal to the current selection).
    void selectionChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openMenu();

    QList<KOption> options_;
    QVariant selection_;
    bool hovering_ = false;
};

} // namespace tavelo
