/*
 * Assembles the editor's main view and keeps its header in step with the model. Controls in the
 * header write to the model, by undo, redo or a changed copy of the settings, and the model's
 * signals come back through refresh(), which rereads the whole state instead of tracking what
 * changed. Messages take a separate path through showMessage(), which keeps at most one alert. The
 * inspector, export sheet and alert are held in guarded pointers because each can be deleted while
 * this view lives on.
 */
#include "editor/views/EditorView.h"

#include "core/Fonts.h"
#include "editor/EditorModel.h"
#include "editor/views/ExportSheet.h"
#include "editor/views/InspectorView.h"
#include "editor/views/PreviewArea.h"
#include "editor/views/TimelineBar.h"
#include "kit/KAlert.h"
#include "kit/KButton.h"
#include "kit/KProgress.h"
#include "kit/KSelect.h"
#include "kit/KSeparator.h"
#include "kit/KText.h"
#include "kit/ThemeSwitch.h"
#include "kit/Tokens.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

constexpr int kHeaderHeight = 50;
constexpr int kInspectorWidth = 328;

// Makes a header button that never takes keyboard focus; the caller still has to place it in the
// row and connect it.
KButton* headerButton(const QString& symbol, const QString& title, KButtonStyle style, QWidget* parent)
{
    auto* button = new KButton(symbol, title, style, parent);
    // Space belongs to playback: a focused button would take it.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The timeline's strip: its own background under the canvas-coloured preview.
class TimelineStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kColor(Token::appBackground)); }
};

} // namespace

EditorView::EditorView(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    preview_ = new PreviewArea(model_, this);
    // It starts without a parent; adding it to the strip's layout below makes the strip its owner.
    timeline_ = new TimelineBar(model_);

    auto* strip = new TimelineStrip(this);
    auto* stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(20, 14, 20, 14);
    stripLayout->addWidget(timeline_);

    auto* main = new QVBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    // The preview has the only stretch factor in this column, so it takes the extra height when
    // the window grows while the strip keeps its own.
    main->addWidget(preview_, 1);
    main->addWidget(strip);

    auto* hairline = new KSeparator(this);
    hairline->setFixedWidth(1);
    // As tall as the body (the separator is a horizontal line of fixed height by default).
    hairline->setMinimumHeight(0);
    hairline->setMaximumHeight(QWIDGETSIZE_MAX);
    hairline->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    inspectorSlot_ = new QWidget(this);
    inspectorSlot_->setObjectName(QStringLiteral("inspectorSlot"));
    inspectorSlot_->setFixedWidth(kInspectorWidth);
    auto* inspectorLayout = new QVBoxLayout(inspectorSlot_);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    inspectorLayout->setSpacing(0);
    setInspector(new InspectorView(model_));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addLayout(main, 1);
    body->addWidget(hairline);
    body->addWidget(inspectorSlot_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addLayout(body, 1);

    // These signals share one handler because refresh() reads everything again. They are connected
    // after makeHeader(), since refresh() uses the header's widgets without checking that they
    // exist.
    for (auto signal :
        { &EditorModel::canUndoChanged, &EditorModel::canRedoChanged, &EditorModel::isReadyChanged,
            &EditorModel::exportProgressChanged, &EditorModel::settingsChanged })
        connect(&model_, signal, this, &EditorView::refresh);
    connect(&model_, &EditorModel::messageChanged, this, &EditorView::showMessage);
    refresh();
    // A message set before this view existed sent its signal too early to be heard here. The
    // queued call shows it from the event loop, after construction has finished.
    if (!model_.message().isEmpty())
        QMetaObject::invokeMethod(this, &EditorView::showMessage, Qt::QueuedConnection);
}

// Creates every header widget, including both the normal controls and the export progress. All of
// them share one row, and refresh() decides which set is visible, so this must run before the
// first refresh().
QWidget* EditorView::makeHeader()
{
    using Variant = KButtonStyle::Variant;
    using Size = KButtonStyle::Size;

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);

    back_ = headerButton(QStringLiteral("chevron.left"), tr("Recordings"),
        KButtonStyle { Variant::ghost, Size::small }, header);
    connect(back_, &KButton::clicked, this, &EditorView::backRequested);

    projectName_ = new KText(
        QFileInfo(model_.project().folder).fileName(), uiFont(12, QFont::Medium), Token::textMuted, header);

    undo_ = headerButton(
        QStringLiteral("arrow.uturn.backward"), {}, KButtonStyle { Variant::ghost, Size::icon }, header);
    undo_->setSymbolFont(11, QFont::Medium);
    undo_->setToolTip(tr("Undo  Ctrl+Z"));
    connect(undo_, &KButton::clicked, this, [this] { model_.undo(); });
    redo_ = headerButton(
        QStringLiteral("arrow.uturn.forward"), {}, KButtonStyle { Variant::ghost, Size::icon }, header);
    redo_->setSymbolFont(11, QFont::Medium);
    redo_->setToolTip(tr("Redo  Ctrl+Shift+Z"));
    connect(redo_, &KButton::clicked, this, [this] { model_.redo(); });

    themeSwitch_ = new ThemeSwitch(header);

    // Each option carries the preset's integer value. The handler below casts it back to a preset,
    // and refresh() selects by the same integer, so the three places must agree.
    QList<KOption> aspects;
    for (AspectPreset preset : kAllAspectPresets)
        aspects.append({ int(preset), aspectLabel(preset) });
    aspect_ = new KSelect(aspects, header);
    aspect_->setFixedWidth(186);
    aspect_->setFocusPolicy(Qt::NoFocus);
    connect(aspect_, &KSelect::selectionChanged, this, [this](const QVariant& value) {
        // Change a copy and hand it back whole; the model then announces the change through
        // settingsChanged, which also brings this choice up to date.
        EditSettings changed = model_.settings();
        changed.aspect = AspectPreset(value.toInt());
        model_.setSettings(changed);
    });

    export_ = headerButton(QStringLiteral("arrow.down.to.line"), tr("Export"),
        KButtonStyle { Variant::primary, Size::small }, header);
    connect(export_, &KButton::clicked, this, &EditorView::showExportSheet);

    progress_ = new KProgress(header);
    progress_->setFixedWidth(150);
    progressText_ = new KText({}, uiFont(12, QFont::Medium), Token::textMuted, header);
    // Digits of equal width keep the text from shifting as the percentage counts up.
    progressText_->setTabularDigits(true);

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    row->addWidget(back_);
    row->addWidget(projectName_);
    // The stretch keeps the back button and project name at the left and pushes everything after
    // it to the right edge.
    row->addStretch(1);
    auto* history = new QHBoxLayout;
    history->setSpacing(2);
    history->addWidget(undo_);
    history->addWidget(redo_);
    row->addLayout(history);
    row->addWidget(themeSwitch_);
    row->addWidget(aspect_);
    row->addWidget(export_);
    row->addWidget(progress_);
    row->addWidget(progressText_);
    return header;
}

void EditorView::setInspector(QWidget* inspector)
{
    // Setting the widget that is already there must do nothing, because the delete below would
    // destroy the very widget being set.
    if (inspector == inspector_) return;
    // Deleting the old inspector also takes it out of the slot's layout and clears the guarded
    // pointer. Passing null therefore leaves an empty column.
    delete inspector_.data();
    inspector_ = inspector;
    if (inspector) inspectorSlot_->layout()->addWidget(inspector);
}

QString EditorView::exportProgressText() const
{
    const auto progress = model_.exportProgress();
    return progress ? exportingText(*progress) : QString();
}

QString EditorView::exportingText(double progress)
{
    // Flooring keeps 100 for a finished export: 0.999 gives 99. Values outside the range are
    // clamped, so 1.2 gives 100 and -0.5 gives 0. NaN and infinity are caught first and give 0,
    // since clamping would let NaN through to the integer conversion.
    const int percent = std::isfinite(progress) ? int(std::floor(std::clamp(progress, 0.0, 1.0) * 100)) : 0;
    return tr("Exporting %1%").arg(percent);
}

ExportSheet* EditorView::exportSheet() const
{
    return sheet_.data();
}

KAlert* EditorView::messageAlert() const
{
    return alert_.data();
}

bool EditorView::isExportSheetShown() const
{
    return sheet_ && sheet_->isVisible();
}

void EditorView::showExportSheet()
{
    // The check matters for callers other than the button itself: while an export runs the button
    // is hidden, and before the model is ready it is disabled, so neither state can open the
    // sheet.
    if (!export_->isEnabled() || !export_->isVisible()) return;
    // The sheet is made once and reused; closing it only hides it, and popUp() brings its contents
    // up to date.
    if (!sheet_) sheet_ = new ExportSheet(model_, this);
    sheet_->popUp(export_);
}

// Copies the model's state into the header. It may run at any time and as often as needed, because
// it works from the current values and not from the signal that called it.
void EditorView::refresh()
{
    undo_->setEnabled(model_.canUndo());
    redo_->setEnabled(model_.canRedo());
    aspect_->setSelection(int(model_.settings().aspect));
    export_->setEnabled(model_.isReady());
    // The optional progress doubles as the flag for a running export. Exactly one of the two
    // groups below is visible, and the value is dereferenced only when it is present.
    const bool exporting = model_.exportProgress().has_value();
    themeSwitch_->setVisible(!exporting);
    aspect_->setVisible(!exporting);
    export_->setVisible(!exporting);
    progress_->setVisible(exporting);
    progressText_->setVisible(exporting);
    if (exporting) {
        progress_->setValue(*model_.exportProgress());
        progressText_->setText(exportProgressText());
        // The sheet hangs from the Export button, which has just been hidden, so it must not stay
        // open.
        if (sheet_) sheet_->close();
    }
}

// Brings the alert in line with the model's message: an empty text closes it, a new text updates
// the one that is open, and otherwise a new alert is opened.
void EditorView::showMessage()
{
    const QString text = model_.message();
    if (text.isEmpty()) {
        if (KAlert* alert = alert_) {
            // Forget the alert before rejecting it. reject() emits finished, and the handler below
            // then sees that this alert is no longer the current one and leaves the model's
            // message alone.
            alert_.clear();
            alert->reject();
        }
        return;
    }
    if (alert_) {
        // A new message while one is shown replaces its text.
        alert_->setMessage(text);
        return;
    }
    auto* alert = new KAlert(tr("Tavelo"), text, this);
    // The alert deletes itself once closed, and the guarded pointer then turns null without
    // further work.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(tr("OK"), KButtonStyle::Variant::primary, true);
    // However the alert goes away, the message is cleared. The alert is forgotten first, so that a
    // message set again at once opens a new one instead of updating this closing one.
    connect(alert, &QDialog::finished, this, [this, alert] {
        // This is true when showMessage() closed the alert because the message was already empty;
        // only an alert closed by the user goes on to clear the model's message.
        if (alert_ != alert) return;
        alert_.clear();
        model_.setMessage({});
    });
    alert_ = alert;
    alert->open();
}

void EditorView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::appBackground));
}

} // namespace tavelo
