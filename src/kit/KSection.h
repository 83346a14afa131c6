#pragma once

#include <QWidget>

class QLayout;
class QVBoxLayout;

namespace tavelo {

class KText;

// A titled group: the title (13 points semibold, textPrimary), then the content, in a column 12
// points apart that takes the full width, its content at the leading edge.
class KSection : public QWidget {
    Q_OBJECT
public:
    explicit KSection(const QString& title, QWidget* parent = nullptr);

    void addWidget(QWidget* content);
    void addLayout(QLayout* content);
    KText* titleText() const { return title_; }

private:
    KText* title_;
    QVBoxLayout* column_;
};

} // namespace tavelo
