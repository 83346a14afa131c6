#pragma once

#include <QPointer>
#include <QWidget>

namespace tavelo {

class EditorModel;
class ExportSheet;
class KAlert;
class KButton;
class KProgress;
class KSelect;
class KText;
class PreviewArea;
class ThemeSwitch;
class TimelineBar;

// The window's content while a recording is open: the header (back, the project's name, undo and
// redo, the theme, the output aspect and Export, or the export's progress while one runs), the
// preview over the timeline, and the inspector's column at the right. The editor's messages show
// in an alert; the alert clears the message when it closes.
class EditorView : public QWidget {
    Q_OBJECT
public:
    EditorView(EditorModel& model, QWidget* parent = nullptr);

    EditorModel& model() const { return model_; }

    // The 328-point column at the right edge that holds the inspector; empty until one is set.
    QWidget* inspectorSlot() const { return inspectorSlot_; }
    // Puts `inspector` into that column, filling it, in place of the one set before (which is
    // deleted). The view takes ownership.
    void setInspector(QWidget* inspector);
    QWidget* inspector() const { return inspector_; }

    PreviewArea* previewArea() const { return preview_; }
    TimelineBar* timelineBar() const { return timeline_; }
    KButton* backButton() const { return back_; }
    KText* projectNameText() const { return projectName_; }
    KButton* undoButton() const { return undo_; }
    KButton* redoButton() const { return redo_; }
    KSelect* aspectChoice() const { return aspect_; }
    KButton* exportButton() const { return export_; }
    KProgress* exportProgressBar() const { return progress_; }
    KText* exportProgressLabel() const { return progressText_; }
    ThemeSwitch* themeSwitch() const { return themeSwitch_; }
    // "Exporting 42%" while an export runs, empty otherwise.
    QString exportProgressText() const;
    // The progress line for `progress` (0…1): the whole percent, never rounded up.
    static QString exportingText(double progress);
    // The export sheet, made when it is first opened; null before.
    ExportSheet* exportSheet() const;
    bool isExportSheetShown() const;
    // The alert showing the current message; null when none is shown.
    KAlert* messageAlert() const;

    // Opens the export sheet under the Export button.
    void showExportSheet();

signals:
    // The back button was pressed: the application closes the editor and goes home.
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeHeader();
    void refresh();
    void showMessage();

    EditorModel& model_;
    KButton* back_;
    KText* projectName_;
    KButton* undo_;
    KButton* redo_;
    ThemeSwitch* themeSwitch_;
    KSelect* aspect_;
    KButton* export_;
    KProgress* progress_;
    KText* progressText_;
    PreviewArea* preview_;
    TimelineBar* timeline_;
    QWidget* inspectorSlot_;
    QPointer<QWidget> inspector_;
    QPointer<ExportSheet> sheet_;
    QPointer<KAlert> alert_;
};

} // namespace tavelo
