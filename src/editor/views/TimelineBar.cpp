/*
 * Draws the recording as two lanes on one time scale and turns clicks and drags on them into model
 * calls. Time maps to x as a share of the total duration times the lane's width, and the mouse
 * code applies the reverse. The widgets keep no copy of the edit: a press or button changes the
 * model, whose signals then repaint the lanes and refresh the texts and buttons. Both lanes report
 * their width to the bar, which holds it for scrubbing. A zoom drag is the one longer-lived state,
 * held from press to release or until its region disappears.
 */
#include "editor/views/TimelineBar.h"

#include "core/Fonts.h"
#include "core/FormatElapsed.h"
#include "editor/EditorModel.h"
#include "kit/KButton.h"
#include "kit/KLabelStyle.h"
#include "kit/KSeparator.h"
#include "kit/KText.h"
#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

void paintLaneBackground(QPainter& painter, const QRectF& rect)
{
    painter.fillPath(continuousRoundedRect(rect, 8), kColor(Token::mutedFill));
}

// The playhead: a 2-point capsule across the lane, over everything, taking no clicks. A selected
// block is filled with nearly the playhead's own colour, so a 1-point rim of the window's
// background keeps the playhead readable over it.
void paintPlayhead(QPainter& painter, const QRectF& rect, double sourceTime, double total)
{
    // The capsule is centred on the time. At 30 s of 60 on a 600-point lane it covers 299 to 301,
    // and the rim, painted first, covers 298 to 302.
    const qreal x = sourceTime / total * rect.width() - 1;
    painter.fillPath(capsulePath(QRectF(x - 1, 0, 4, rect.height())), kColor(Token::appBackground));
    painter.fillPath(capsulePath(QRectF(x, 0, 2, rect.height())), kColor(Token::textPrimary));
}

KButton* transportButton(const QString& symbol, const QString& title, KButtonStyle::Variant variant,
    KButtonStyle::Size size, QWidget* parent)
{
    auto* button = new KButton(symbol, title, KButtonStyle { variant, size }, parent);
    // Space belongs to playback: a focused button would take it.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

double timelineTotal(const EditorModel& model)
{
    const double duration = model.project().meta.duration;
    // The finite check comes first because comparing with NaN would not give a usable maximum.
    // Zero and negative durations also end at 0.01, so callers may divide by the result.
    return std::isfinite(duration) ? std::max(0.01, duration) : 0.01;
}

// --- ClipLane ---

ClipLane::ClipLane(EditorModel& model, TimelineBar& bar, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , bar_(bar)
{
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // The empty overload pick selects the update that takes no arguments. Source time is in the
    // list because the playhead is painted as part of the lane and moves with it.
    for (auto signal : { &EditorModel::settingsChanged, &EditorModel::sourceTimeChanged,
             &EditorModel::selectedSegmentChanged })
        connect(&model_, signal, this, qOverload<>(&QWidget::update));
}

QRectF ClipLane::partRect(int index) const
{
    const auto& segments = model_.settings().segments;
    if (index < 0 || index >= int(segments.size())) return {};
    const double total = timelineTotal(model_);
    const qreal w = width();
    const Segment& part = segments[std::size_t(index)];
    // One point is taken off each side, so that parts that touch in time show a gap. With 60 s on
    // 600 points, a part from 12 to 30 s starts at 121 and is 178 wide, ending at 299; a part that
    // follows at 30 s starts at 301. Very short parts keep a visible width of 2.
    const qreal blockWidth = std::max<qreal>(2, (part.end - part.start) / total * w - 2);
    return { part.start / total * w + 1, (height() - 32) / 2.0, blockWidth, 32 };
}

QPointF ClipLane::clickDotCentre(int index) const
{
    const auto& clicks = model_.project().meta.clicks;
    if (index < 0 || index >= int(clicks.size())) return {};
    // Clicks are placed by recording time, without regard to the cuts, so one in a removed stretch
    // still has its dot. At the fixed height of 40 the centre is at 32, near the bottom of the
    // blocks, which end at 36.
    return { clicks[std::size_t(index)].t / timelineTotal(model_) * width(), height() / 2.0 + 12 };
}

void ClipLane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLaneBackground(painter, rect());
    const auto& segments = model_.settings().segments;
    for (int i = 0; i < int(segments.size()); ++i) {
        const bool selected = segments[std::size_t(i)].id == model_.selectedSegment();
        painter.fillPath(continuousRoundedRect(partRect(i), 6),
            selected ? kColor(Token::primaryFill) : kColor(Token::textPrimary, 0.16));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(kColor(Token::textMuted));
    for (int i = 0; i < int(model_.project().meta.clicks.size()); ++i)
        painter.drawEllipse(clickDotCentre(i), 1.5, 1.5);
    // Painted last so that neither blocks nor dots can cover it.
    paintPlayhead(painter, rect(), model_.sourceTime(), timelineTotal(model_));
}

void ClipLane::resizeEvent(QResizeEvent*)
{
    // Both lanes fill the same column, so it does not matter which of them reports last.
    bar_.setLaneWidth(width());
}

void ClipLane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) scrub(event->position().x());
}

void ClipLane::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) scrub(event->position().x());
}

void ClipLane::scrub(qreal x)
{
    const qreal laneWidth = bar_.laneWidth();
    // Until a real width has been reported the bar holds 1, and x is then taken as the fraction
    // itself. Otherwise x = 150 on a 600-point lane is a quarter, or 15 s of 60. The clamp matters
    // while dragging, since the pointer can leave the lane with the button held: past the left
    // edge gives the start, past the right edge the end.
    const double fraction = std::clamp(laneWidth > 1 ? x / laneWidth : x, 0.0, 1.0);
    model_.scrubTo(timelineTotal(model_) * fraction);
}

// --- ZoomLane ---

ZoomLane::ZoomLane(EditorModel& model, TimelineBar& bar, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , bar_(bar)
{
    setFixedHeight(26);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (auto signal :
        { &EditorModel::settingsChanged, &EditorModel::sourceTimeChanged, &EditorModel::selectedZoomChanged })
        connect(&model_, signal, this, qOverload<>(&QWidget::update));
    // A region that disappears (undo, Remove zoom) ends a drag on its block.
    connect(&model_, &EditorModel::settingsChanged, this, [this] {
        // A block that exists is at least 6 by 20 points, so an empty rectangle can only mean that
        // its region is gone.
        if (drag_ && blockRect(drag_->id).isEmpty()) drag_.reset();
    });
}

QRectF ZoomLane::blockRect(const ZoomRegion& zoom) const
{
    const double total = timelineTotal(model_);
    // No gap is taken off here, unlike in the clip lane, so the block's edges are the region's
    // real times. A zoom from 6 to 9 s on 600 points for 60 s starts at 60 and is 30 wide. The
    // minimum of 6 keeps a very short zoom visible and within reach of the pointer.
    const qreal w = std::max<qreal>(6, (zoom.end - zoom.start) / total * width());
    return { zoom.start / total * width(), (height() - 20) / 2.0, w, 20 };
}

QRectF ZoomLane::blockRect(const QUuid& id) const
{
    for (const ZoomRegion& zoom : model_.settings().zooms)
        if (zoom.id == id) return blockRect(zoom);
    return {};
}

bool ZoomLane::showsLabel(const QUuid& id) const
{
    return blockRect(id).width() > 58;
}

std::optional<std::pair<QUuid, ZoomLane::Area>> ZoomLane::hitTest(QPointF pos) const
{
    const auto& zooms = model_.settings().zooms;
    // Later blocks lie over earlier ones; within a block the handles lie over the body, and the
    // trailing handle over the leading one.
    for (auto it = zooms.rbegin(); it != zooms.rend(); ++it) {
        const QRectF body = blockRect(*it);
        if (!body.contains(pos)) continue;
        // In a block from 60 to 90, x from 82 takes the end, x below 68 the start, and what lies
        // between moves the whole region. A block no wider than 8 points is all trailing handle,
        // so a tiny zoom can be pulled longer; the body can be reached only in blocks wider than
        // 16.
        if (pos.x() >= body.right() - 8) return std::pair { it->id, Area::trailingHandle };
        if (pos.x() < body.left() + 8) return std::pair { it->id, Area::leadingHandle };
        return std::pair { it->id, Area::body };
    }
    return std::nullopt;
}

void ZoomLane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLaneBackground(painter, rect());
    const auto& zooms = model_.settings().zooms;
    if (zooms.empty()) {
        painter.setFont(uiFont(10));
        painter.setPen(kColor(Token::textMuted));
        painter.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            tr("No zooms. Move the playhead and press Add zoom."));
    }
    // Painted in list order, so later blocks end up on top. The hit test walks the list backwards
    // to match, and the two orders must change together.
    for (const ZoomRegion& zoom : zooms) {
        const bool selected = zoom.id == model_.selectedZoom();
        const QRectF body = blockRect(zoom);
        const QPainterPath shape = continuousRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 6);
        painter.fillPath(shape, kColor(selected ? Token::primaryFill : Token::appBackground));
        painter.strokePath(shape, QPen(kColor(selected ? Token::primaryFill : Token::strongBorder), 1));
        const QColor ink = kColor(selected ? Token::onPrimary : Token::textPrimary);
        if (body.width() > 58) {
            KLabelStyle label;
            label.symbol = QStringLiteral("magnifyingglass");
            // A scale of 2 reads 2.0 followed by the multiplication sign.
            label.title = QString::asprintf("%.1f", zoom.scale) + QChar(0x00D7);
            label.font = uiFont(9, QFont::DemiBold);
            painter.save();
            // The clip keeps the label clear of both 8-point handles and their grips.
            painter.setClipRect(body.adjusted(9, 0, -9, 0));
            label.paint(painter, body.adjusted(9, 0, -9, 0), ink, Qt::AlignLeft);
            painter.restore();
        }
        QColor grip = ink;
        grip.setAlphaF(grip.alphaF() * 0.5);
        // Four points in from each edge is the middle of the 8-point handle.
        for (const qreal centre : { body.left() + 4, body.right() - 4 })
            painter.fillPath(capsulePath(QRectF(centre - 1, body.center().y() - 4.5, 2, 9)), grip);
    }
    paintPlayhead(painter, rect(), model_.sourceTime(), timelineTotal(model_));
}

void ZoomLane::resizeEvent(QResizeEvent*)
{
    bar_.setLaneWidth(width());
}

void ZoomLane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const auto hit = hitTest(event->position());
    // Remembered until the release, because the selection is cleared only if both ends of the
    // click are on the empty lane.
    pressedEmpty_ = !hit;
    if (!hit) return;
    for (const ZoomRegion& zoom : model_.settings().zooms) {
        if (zoom.id != hit->first) continue;
        // The region is copied before the selection changes, so the drag starts from its state at
        // the press. Leaving the loop straight after the model call means the list is not walked
        // any further once the model has been changed.
        drag_ = Drag { zoom.id, hit->second, event->globalPosition().x(), zoom };
        model_.setSelectedZoom(zoom.id);
        break;
    }
}

void ZoomLane::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_ && (event->buttons() & Qt::LeftButton)) dragTo(event->globalPosition().x());
}

void ZoomLane::dragTo(qreal globalX)
{
    // Needs a drag in progress, which the move handler checks. The distance is the total since the
    // press, not the step since the last move, so rounding or limits met on the way do not add up.
    const qreal dx = globalX - drag_->startGlobalX;
    // Movement of up to one point counts as an unsteady click and writes nothing. The width check
    // protects the division below.
    if (std::abs(dx) <= 1 || width() <= 0) return;
    using Grip = EditorModel::ZoomGrip;
    const Grip grip = drag_->area == Area::body ? Grip::body
        : drag_->area == Area::leadingHandle    ? Grip::start
                                                : Grip::end;
    // Moving 50 points on a 600-point lane that stands for 60 s shifts the grip by 5 s from the
    // original region.
    model_.dragZoom(drag_->origin, grip, dx / width() * timelineTotal(model_));
}

void ZoomLane::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    if (pressedEmpty_ && !hitTest(event->position())) model_.setSelectedZoom({});
    pressedEmpty_ = false;
    if (!drag_) return;
    const Drag drag = *drag_;
    // The drag is copied and ended before the model is called, so signals raised by the seek find
    // no drag in progress. The limit of one point matches the one used while dragging, so a press
    // that moved nothing is a click.
    drag_.reset();
    if (std::abs(event->globalPosition().x() - drag.startGlobalX) <= 1) model_.seekIntoZoom(drag.id);
}

// --- TimelineBar ---

TimelineBar::TimelineBar(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    using Variant = KButtonStyle::Variant;
    using Size = KButtonStyle::Size;

    play_ = transportButton(QStringLiteral("play.fill"), {}, Variant::primary, Size::icon, this);
    play_->setSymbolFont(11, QFont::Medium);
    play_->setShortcut(QKeySequence(Qt::Key_Space));
    connect(play_, &KButton::clicked, this, [this] { model_.togglePlay(); });

    playhead_ = new KText({}, uiFont(12, QFont::Medium), Token::textPrimary, this);
    // Digits of equal width keep the text from shifting as the time runs.
    playhead_->setTabularDigits(true);
    edited_ = new KText({}, uiFont(12), Token::textMuted, this);
    edited_->setTabularDigits(true);

    addZoom_ = transportButton(
        QStringLiteral("plus.magnifyingglass"), tr("Add zoom"), Variant::outline, Size::small, this);
    addZoom_->setToolTip(tr("Add a zoom starting at the playhead"));
    connect(addZoom_, &KButton::clicked, this, [this] { model_.addZoomAtPlayhead(); });
    removeZoom_ = transportButton(
        QStringLiteral("minus.magnifyingglass"), tr("Remove zoom"), Variant::outline, Size::small, this);
    connect(removeZoom_, &KButton::clicked, this, [this] { model_.removeSelectedZoom(); });

    auto* divider = new KSeparator(this);
    divider->setFixedSize(1, 16);

    split_ = transportButton(QStringLiteral("scissors"), tr("Split"), Variant::outline, Size::small, this);
    split_->setToolTip(tr("Split the clip at the playhead"));
    split_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(split_, &KButton::clicked, this, [this] { model_.splitAtPlayhead(); });
    deletePart_
        = transportButton(QStringLiteral("trash"), tr("Delete part"), Variant::outline, Size::small, this);
    deletePart_->setToolTip(tr("Remove the selected part from the video"));
    connect(deletePart_, &KButton::clicked, this, [this] { model_.deleteSelectedSegment(); });
    restoreCuts_ = transportButton(
        QStringLiteral("arrow.counterclockwise"), tr("Restore cuts"), Variant::ghost, Size::small, this);
    connect(restoreCuts_, &KButton::clicked, this, [this] { model_.restoreCuts(); });

    auto* transport = new QHBoxLayout;
    transport->setContentsMargins(0, 0, 0, 0);
    transport->setSpacing(10);
    transport->addWidget(play_);
    transport->addWidget(playhead_);
    transport->addWidget(edited_);
    transport->addStretch(1);
    transport->addWidget(addZoom_);
    transport->addWidget(removeZoom_);
    transport->addWidget(divider);
    transport->addWidget(split_);
    transport->addWidget(deletePart_);
    transport->addWidget(restoreCuts_);

    // The lanes keep a reference to this bar and call back into it on resize. That call only
    // stores the width, so it does not depend on the rest of the constructor.
    clipLane_ = new ClipLane(model_, *this, this);
    zoomLane_ = new ZoomLane(model_, *this, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(transport);
    column->addSpacing(10);
    column->addWidget(clipLane_);
    column->addSpacing(6);
    column->addWidget(zoomLane_);

    for (auto signal :
        { &EditorModel::settingsChanged, &EditorModel::sourceTimeChanged, &EditorModel::isPlayingChanged,
            &EditorModel::selectedSegmentChanged, &EditorModel::selectedZoomChanged })
        connect(&model_, signal, this, &TimelineBar::refresh);
    // Comes last because it touches the texts and several buttons, which must exist by then. It
    // also fills in the first state, before any signal has arrived.
    refresh();
}

void TimelineBar::setLaneWidth(qreal width)
{
    // A collapsed lane does not overwrite the last usable width, so scrubbing has no zero to
    // divide by.
    if (width > 0) laneWidth_ = width;
}

QString TimelineBar::playheadText() const
{
    // The playhead's time is counted in the recording, cuts included, and is therefore set against
    // the full duration rather than the edited one.
    return formatElapsed(model_.sourceTime()) + QStringLiteral(" / ")
        + formatElapsed(model_.project().meta.duration);
}

QString TimelineBar::editedText() const
{
    return tr("Edited ") + formatElapsed(model_.editedDuration());
}

void TimelineBar::refresh()
{
    // Runs on each change of the source time too, so work added here is repeated throughout
    // playback.
    play_->setSymbol(model_.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    playhead_->setText(playheadText());
    edited_->setText(editedText());
    removeZoom_->setVisible(!model_.selectedZoom().isNull());
    const auto& segments = model_.settings().segments;
    // At least two parts are required, so this button cannot empty the video.
    deletePart_->setEnabled(!model_.selectedSegment().isNull() && segments.size() >= 2);
    // A single part can still be trimmed, so its length is compared too, with 0.05 s of tolerance.
    // For a 60 s recording, 59.96 s counts as uncut while 59.9 s enables the button. A split alone
    // enables it as well, since there are then two parts.
    const bool nothingCut
        = segments.size() == 1 && model_.editedDuration() >= model_.project().meta.duration - 0.05;
    restoreCuts_->setEnabled(!nothingCut);
}

} // namespace tavelo
