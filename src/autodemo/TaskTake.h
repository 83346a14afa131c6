#pragma once

#include "autodemo/CursorTrack.h"
#include "autodemo/DemoTake.h"
#include "automation/FlowStep.h"
#include "automation/PageState.h"
#include "automation/PlannerFailures.h"
#include "automation/TutorialPlan.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

class AbstractDemoBrowser;
class AutoDemoRunner;

// The key of a press step: the only two keys a plan may press, whatever its text says.
struct PressedKey {
    QString name;
    int code = 0;

    static const PressedKey kEscape;
    static const PressedKey kEnter;
    // Escape when the step's target mentions "esc", otherwise Enter.
    static const PressedKey& forTarget(const QString& target);
};

// The page script that sends the key to the focused element (through open shadow roots) and, for
// Enter, submits its form as a real key press would.
QString pressKeyScript(const PressedKey& key);

// The intro line of a task take before cleaning: the plan's title, else "Here's how to <goal>.",
// with a "how to …" line turned into a sentence. Empty without a title and a goal.
QString taskIntroLine(const QString& title, const QString& goal);

// How many lines of the notes start with a number followed by "." or ")" and a blank.
int numberedNoteCount(const QString& notes);

// One task take: the planner writes the steps, the take carries them out in the browser while its
// window is recorded, narrates each, plans again when the screen changes, a step misses or the
// plan runs out, and marks the waiting for cutting. Lives for one recordTaskTake on the GUI
// thread; every wait goes through the shared clock and every time kept is recording time (the
// runner's host clock minus the recorder's start).
class TaskTake {
public:
    TaskTake(AutoDemoRunner& runner, TakeInputs inputs);
    ~TaskTake();

    // Throws the planning error or the voice's error before anything is recorded, the window
    // recording's error, a voice's error for a later line (the recording stopped), or "Couldn't
    // complete the first step of this task." when no step was carried out; `Stopped` when the user
    // stopped the run before its first step.
    QCoro::Task<AutoDemoTake> record();

private:
    struct StepOutcome {
        bool completed = false;
        FlowStep step;
        bool press = false;
        PageState before; // the page the step acted on (click and type steps)
        PageState after; // read after the step (click and type steps)
    };

    // The steps from the first plan on, with the recording running; plays the intro clip first.
    QCoro::Task<AutoDemoTake> carryOut(std::optional<TakeClip> intro);
    // The step loop, until the plan is done, a limit is reached or the user stops the run (a
    // stopped request to the AI throws `Stopped`).
    QCoro::Task<void> carryOutSteps();
    // A line's clip (its time still to be set), or nothing for an empty line or a clip too short
    // to hear; throws the voice's error.
    QCoro::Task<std::optional<TakeClip>> renderLine(QString line, QString fileName);
    // Speaks a line into its own clip, cutting the wait for its sound out of the movie, then
    // pauses; an empty line, or a clip too short to hear, only pauses.
    QCoro::Task<void> speakLine(QString line, QString fileName, double pause);
    // Places a rendered clip at the recording's present and waits until it has played and the
    // pause after it has passed; without a clip, only the pause.
    QCoro::Task<void> play(std::optional<TakeClip> clip, double pause);
    QCoro::Task<StepOutcome> performStep(double stepStart);
    QCoro::Task<double> narrate(const FlowStep& step);
    QCoro::Task<void> pressKey(const FlowStep& step);
    QCoro::Task<AutoDemoTake> finish();
    QCoro::Task<bool> finalCheck();
    QCoro::Task<std::optional<TutorialPlan>> plan(const QString& task, const PageState& page);
    void accept(const TutorialPlan& plan);

    double hostNow() const;
    double recordingNow() const;
    // A cut from a host-clock moment to now.
    void cutFrom(double hostMoment);
    // A cut from the host moment to now that leaves the line ending at `narrationEnd` (recording
    // time) whole: nothing is cut while it still plays.
    void cutAfterNarration(double hostMoment, double narrationEnd);
    QCoro::Task<void> waitUntilRecording(double time);
    QString clipPath(const QString& name) const;
    StepOutcome missed(const FlowStep& step);

    AutoDemoRunner& runner_;
    TakeInputs inputs_;
    AbstractDemoBrowser& browser_;
    const QString task_;
    std::optional<QString> debugFolder_;
    PlannerFailures failures_; // of every call after the first planning

    QList<FlowStep> plan_;
    int planIndex_ = 0;
    QString outro_;
    QList<FlowStep> done_;
    QStringList failed_;
    QHash<QString, int> keyUses_;
    int numberedCount_ = 0;
    int stepCap_ = 0;
    int followUps_ = 0;
    int screenReplans_ = 0;
    int missStreak_ = 0;
    int missReplans_ = 0;
    bool confirmedDone_ = false;
    // Step clips are numbered in the order they are rendered, so a step that spoke and then missed
    // keeps its own file when the next step speaks.
    int clipCounter_ = 0;

    QString raw_;
    std::shared_ptr<WindowRecorder> recorder_;
    bool recorderStopped_ = false;
    double recStart_ = 0;
    std::unique_ptr<CursorTrack> track_;
    std::vector<ClickEvent> clicks_;
    std::vector<TakeClip> clips_;
    std::vector<TakeCut> cuts_;
};

} // namespace tavelo
