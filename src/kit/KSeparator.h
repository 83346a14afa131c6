#pragma once

#include <QWidget>

namespace tavelo {

// A full-width hairline, 1 point high, in the border token.
class KSeparator : public QWidget {
    Q_OBJECT
public:
    explicit KSeparator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 1, 1 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavelo
