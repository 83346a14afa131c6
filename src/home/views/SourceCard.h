#pragma once

#include "capture/SourceKind.h"

#include <QAbstractButton>

namespace tavelo {

// One of the three capture-source cards: the source's symbol over its title, 76 points high,
// outlined strongly while selected and lightly filled under the pointer.
class SourceCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit SourceCard(SourceKind kind, QWidget* parent = nullptr);

    SourceKind kind() const { return kind_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override { return { 110, 76 }; }
    QSize minimumSizeHint() const override { return { 60, 76 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SourceKind kind_;
    bool selected_ = false;
    bool hovering_ = false;
};

} // namespace tavelo
