#pragma once

#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace tavelo {

class HomeModel;
class KButton;
class LibraryPanel;
class SetupPanel;
class ThemeSwitch;
class WindowPicker;

// The window's content while no project is open: a 50-point header (the mark, "Tavelo", the AI
// models and Feedback buttons, the theme switch), then the 420-point set-up column, a 1-point
// divider and the library column, whose top holds the running auto demo's progress card. It shows
// the window picker while the model holds window choices.
class HomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 50;
    static constexpr int kSetupWidth = 420;

    explicit HomeView(HomeModel& model, QWidget* parent = nullptr);
    ~HomeView() override;

    SetupPanel* setupPanel() const { return setup_; }
    LibraryPanel* libraryPanel() const { return library_; }
    QScrollArea* setupColumn() const { return setupScroll_; }
    QWidget* divider() const { return divider_; }
    QWidget* libraryColumn() const { return libraryColumn_; }
    // Where the auto demo's progress card goes, above the library; empty until one is put there.
    QWidget* progressCardSlot() const { return progressSlot_; }
    // Puts the auto demo's progress card in its slot, inset 20 at the sides and the top. The slot
    // takes room only while the card is shown (the card hides itself while no demo runs).
    void setProgressCard(QWidget* card);
    KButton* modelsButton() const { return models_; }
    KButton* feedbackButton() const { return feedback_; }
    ThemeSwitch* themeSwitch() const { return theme_; }
    // The window picker while it is open.
    WindowPicker* windowPicker() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncWindowPicker();

    HomeModel& model_;
    KButton* models_;
    KButton* feedback_;
    ThemeSwitch* theme_;
    QScrollArea* setupScroll_;
    SetupPanel* setup_;
    QWidget* divider_;
    QWidget* libraryColumn_;
    QWidget* progressSlot_;
    QPointer<QWidget> progressCard_;
    LibraryPanel* library_;
    QPointer<WindowPicker> picker_;
};

} // namespace tavelo
