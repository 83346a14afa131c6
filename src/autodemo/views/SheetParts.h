#pragma once

#include "kit/Tokens.h"

#include <QAbstractButton>
#include <QColor>
#include <QScrollArea>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QVariantAnimation;

namespace tavelo {

class RoundedFrame;

// The request sheet's single-line field: 34 points tall, on the app background in a rounded
// rectangle with the input border. With `secure` the entry is masked.
struct SheetField {
    RoundedFrame* frame;
    QLineEdit* edit;
};
SheetField makeSheetField(const QString& placeholder, bool secure, QWidget* parent);

// The request sheet's multi-line editor of a given height, with its placeholder over the top-leading
// corner while the text is empty.
struct SheetEditor {
    RoundedFrame* frame;
    QPlainTextEdit* edit;
};
SheetEditor makeSheetEditor(const QString& placeholder, int height, QWidget* parent);

// A goal example: its text in 11 points on a muted capsule.
class ExampleChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ExampleChip(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One of the "Or use" providers: title and subtitle on a card that shows whether it is chosen.
class ProviderCard : public QAbstractButton {
    Q_OBJECT
public:
    ProviderCard(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString subtitle_;
    bool chosen_ = false;
};

// The Options row: the chevron, "Options" and what they hold; the whole row is the button.
class OptionsHeader : public QAbstractButton {
    Q_OBJECT
public:
    explicit OptionsHeader(QWidget* parent = nullptr);
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool open_ = false;
};

// A presenter of the grid: the preset's face in a 42-point circle, ringed when chosen.
class PresenterButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PresenterButton(int preset, QWidget* parent = nullptr);
    int preset() const { return preset_; }
    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);
    QSize sizeHint() const override { return { 42, 42 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int preset_;
    bool chosen_ = false;
};

// Unfolds and folds a widget by its height, easing out over 0.15 s; at once while its window is not
// on screen. Folded, the widget is hidden; it is shown from the first moment it unfolds.
class Fold : public QObject {
    Q_OBJECT
public:
    explicit Fold(QWidget* target);
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    bool isMoving() const;

private:
    qreal openHeight() const;
    void settle();

    QWidget* target_;
    QVariantAnimation* animation_;
    bool open_;
};

// A row that scrolls sideways without scroll bars: a mouse wheel turned up or down moves it too,
// as a row of a hundred presenters cannot be reached otherwise.
class SidewaysStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit SidewaysStrip(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace tavelo
