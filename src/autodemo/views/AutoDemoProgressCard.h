#pragma once

#include <QImage>
#include <QWidget>

class QTextEdit;

namespace tavelo {

class AutoDemoRunner;
class BusySpinner;
class Fold;
class KButton;
class KText;

// The running auto demo's thumbnail with its "REC" badge: the browser's latest picture, filling a
// 128 × 80 rounded box, or a small spinner until the first one comes.
class DemoThumbnail : public QWidget {
    Q_OBJECT
public:
    explicit DemoThumbnail(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    bool hasPicture() const { return !picture_.isNull(); }
    // The "REC" badge shows only while the run records.
    void setRecording(bool recording);
    bool showsRecordingBadge() const { return recording_; }
    BusySpinner* spinner() const { return spinner_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    bool recording_ = false;
    BusySpinner* spinner_;
};

// The auto demo's progress card at the top of the home window's library column: what is being
// made, the status line, the thumbnail, Watch/Hide, Steps (the last 40 log lines) and Stop. It is
// hidden, and takes no room, while no demo runs.
class AutoDemoProgressCard : public QWidget {
    Q_OBJECT
public:
    explicit AutoDemoProgressCard(AutoDemoRunner& runner, QWidget* parent = nullptr);

    static constexpr int kShownLogLines = 40;
    static constexpr int kLogMaxHeight = 160;

    DemoThumbnail* thumbnail() const { return thumbnail_; }
    KText* subjectText() const { return subject_; }
    KText* statusText() const { return status_; }
    KButton* watchButton() const { return watch_; }
    KButton* stepsButton() const { return steps_; }
    KButton* stopButton() const { return stop_; }
    // The log while the steps are unfolded.
    QTextEdit* logView() const { return log_; }
    bool showsSteps() const { return showSteps_; }
    Fold* stepsFold() const { return stepsFold_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshLog();
    void fitLog();

    AutoDemoRunner& runner_;
    bool showSteps_ = false;
    DemoThumbnail* thumbnail_;
    KText* subject_;
    KText* status_;
    KButton* watch_;
    KButton* steps_;
    KButton* stop_;
    QTextEdit* log_;
    QWidget* logBox_;
    Fold* stepsFold_;
};

} // namespace tavelo
