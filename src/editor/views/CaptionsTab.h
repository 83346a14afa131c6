#pragma once

#include "editor/views/InspectorTab.h"
#include "kit/KButton.h"

#include <QAbstractButton>
#include <QList>
#include <QUuid>

class QTextEdit;
class QVBoxLayout;
class QVariantAnimation;

namespace tavelo {

class KColorRow;
class KHint;
class KSection;
class KSwitch;
class SliderRow;

// The captions' create button: the waveform and "Create from my voice" (or "Create again"), or,
// while a transcription runs, a turning ring and "Listening to your recording".
class CreateCaptionsButton : public KButton {
    Q_OBJECT
public:
    explicit CreateCaptionsButton(QWidget* parent = nullptr);

    bool isRunning() const { return running_; }
    void setRunning(bool running);

protected:
    void paintContent(QPainter& painter, const QRectF& content, const QColor& color) override;

private:
    bool running_ = false;
    qreal angle_ = 0;
    QVariantAnimation* spin_;
};

// A caption's start, which moves the playhead there when pressed: minutes and seconds in digits of
// equal width.
class CaptionTimeButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CaptionTimeButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The editable text of one caption, on a rounded field that grows to show every line.
class CaptionTextField : public QWidget {
    Q_OBJECT
public:
    explicit CaptionTextField(QWidget* parent = nullptr);

    QTextEdit* editor() const { return edit_; }
    QString text() const;
    // Puts `text` in the field unless it already holds it (keeping the caret where it was).
    void setText(const QString& text);

signals:
    // The user changed the text.
    void edited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitHeight();
    void applyTheme();

    QTextEdit* edit_;
    bool settingText_ = false;
};

// One caption: its time, its text and a button that deletes it. Knows its caption only by id.
class CaptionRow : public QWidget {
    Q_OBJECT
public:
    CaptionRow(const QUuid& id, QWidget* parent = nullptr);

    QUuid id() const { return id_; }
    CaptionTimeButton* timeButton() const { return time_; }
    CaptionTextField* textField() const { return field_; }
    KButton* deleteButton() const { return delete_; }

    void setCaption(const CaptionItem& caption);

signals:
    void seekRequested(double sourceTime);
    void textEdited(const QUuid& id, const QString& text);
    void deleteRequested(const QUuid& id);

private:
    QUuid id_;
    double start_ = 0;
    CaptionTimeButton* time_;
    CaptionTextField* field_;
    KButton* delete_;
};

// The inspector's Captions tab: captions on or off, making them from the narration, their style and
// place, and the list of captions to correct, seek to and delete.
class CaptionsTab : public InspectorTab {
    Q_OBJECT
public:
    explicit CaptionsTab(EditorModel& model, QWidget* parent = nullptr);

    KSwitch* showCaptionsSwitch() const { return show_; }
    CreateCaptionsButton* createButton() const { return create_; }
    KHint* privacyHint() const { return privacy_; }
    QWidget* styleSection() const { return style_; }
    SliderRow* textSizeRow() const { return textSize_; }
    KSwitch* boldSwitch() const { return bold_; }
    KColorRow* textColorRow() const { return textColor_; }
    KSwitch* boxSwitch() const { return box_; }
    KColorRow* boxColorRow() const { return boxColor_; }
    SliderRow* acrossRow() const { return across_; }
    SliderRow* upDownRow() const { return upDown_; }
    QWidget* textSection() const { return text_; }
    KHint* emptyHint() const { return empty_; }
    QList<CaptionRow*> rows() const { return rows_; }

private:
    KSection* makeCaptions();
    KSection* makeStyle();
    KSection* makeText();
    void refresh();
    void refreshRows();

    KSwitch* show_;
    CreateCaptionsButton* create_;
    KHint* privacy_;
    QWidget* style_;
    SliderRow* textSize_;
    KSwitch* bold_;
    KColorRow* textColor_;
    KSwitch* box_;
    KColorRow* boxColor_;
    SliderRow* across_;
    SliderRow* upDown_;
    QWidget* text_;
    KHint* empty_;
    QVBoxLayout* rowList_;
    QList<CaptionRow*> rows_;
};

} // namespace tavelo
