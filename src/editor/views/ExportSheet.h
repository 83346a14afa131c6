#pragma once

#include "project/Enumerations.h"

#include <QPainterPath>
#include <QWidget>

namespace tavelo {

class EditorModel;
class KButton;
class KHint;
class KSegmented;
class KText;

// The labels of the output aspects, shared by the header's aspect choice and the export summary.
QString aspectLabel(AspectPreset aspect);

// The small panel under the header's Export button: format, quality and frame rate, a summary of
// what will be written, and the button that starts the export. Each choice is stored in the
// settings at once. It closes when the user clicks outside it.
class ExportSheet : public QWidget {
    Q_OBJECT
public:
    explicit ExportSheet(EditorModel& model, QWidget* parent = nullptr);

    // Opens the sheet below `anchor`, its arrow's tip on the anchor's bottom edge under its centre;
    // the panel is centred under the arrow as far as the screen allows.
    void popUp(QWidget* anchor);
    // Where the arrow's tip is, across the sheet from its left edge.
    qreal arrowX() const { return arrowX_; }

    KSegmented* formatChoice() const { return format_; }
    KSegmented* qualityChoice() const { return quality_; }
    KSegmented* frameRateChoice() const { return frameRate_; }
    KButton* exportButton() const { return export_; }
    // The note under the choices: the MP4 summary or the GIF note.
    QString hintText() const;
    bool showsVideoChoices() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // The panel and its arrow, `inset` in from the sheet's edges.
    QPainterPath outline(qreal inset) const;
    // The sheet's height for its items at its fixed width, the wrapped note included.
    void fitHeight();

    EditorModel& model_;
    KSegmented* format_;
    QWidget* qualityRow_;
    KSegmented* quality_;
    QWidget* frameRateRow_;
    KSegmented* frameRate_;
    KHint* hint_;
    KButton* export_;
    qreal arrowX_;
};

} // namespace tavelo
