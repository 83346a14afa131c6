#pragma once

#include <QDialog>

namespace tavelo {

class KButton;

// A sheet whose own view is not part of this build yet: its title and a close
// button, nothing else. Window-modal; Escape and the close button dismiss it.
class PlaceholderSheet : public QDialog {
    Q_OBJECT
public:
    explicit PlaceholderSheet(const QString& title, QWidget* parent = nullptr);

    KButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KButton* close_;
};

} // namespace tavelo
