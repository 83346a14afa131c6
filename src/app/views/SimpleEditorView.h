#pragma once

#include <QPointer>
#include <QWidget>

namespace tavelo {

class AppModel;
class EditorModel;
class KButton;
class KText;

// A plain editor screen for the open project: a header with the way back to the
// library, the project's name, undo and redo (following the editor's canUndo
// and canRedo, with no shortcut of their own: Ctrl+Z and Ctrl+Shift+Z come from
// the Edit menu) and play, the preview frame on the canvas, and the editor's
// message line. It holds no state of its own.
class SimpleEditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 50;

    SimpleEditorView(AppModel& app, EditorModel& editor, QWidget* parent = nullptr);

    KButton* backButton() const { return back_; }
    KButton* undoButton() const { return undo_; }
    KButton* redoButton() const { return redo_; }
    KButton* playButton() const { return play_; }
    KText* titleText() const { return title_; }
    KText* messageText() const { return message_; }
    // Where the frame is drawn, in this view's coordinates.
    QRect previewArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    AppModel& app_;
    QPointer<EditorModel> editor_;
    KButton* back_;
    KText* title_;
    KButton* undo_;
    KButton* redo_;
    KButton* play_;
    KText* message_;
};

} // namespace tavelo
