/*
 * Shows the presenter settings and offers the preset avatars in a grid painted by hand. Settings
 * go round in a loop: a row or a chosen cell changes the model, its signal calls refresh(), and
 * refresh() fills the rows and moves the grid's ring. The pictures take another path: painting a
 * cell asks for its picture, a worker thread makes it, and the GUI thread stores it in a map
 * shared by all grids and repaints the cell. Painting, hit testing and repaints take their
 * geometry from cellRect(), and AvatarPicker gives the grid its size.
 */
#include "editor/views/PresenterTab.h"

#include "core/Fonts.h"
#include "core/JobQueue.h"
#include "kit/KButton.h"
#include "kit/KColorRow.h"
#include "kit/KHint.h"
#include "kit/KSection.h"
#include "kit/KSegmented.h"
#include "kit/KSelect.h"
#include "kit/KSwitch.h"
#include "kit/KText.h"
#include "kit/Shapes.h"
#include "kit/SliderRow.h"
#include "kit/Tokens.h"
#include "render/AvatarRenderer.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tavelo {

namespace {

constexpr int kPickerHeight = 280;
// An outline this thin or thinner is not drawn, so its colour does not matter.
constexpr double kVisibleOutline = 0.25;

// The presenters' pictures made so far, for every grid of the run (GUI thread only).
QHash<int, QImage>& madePictures()
{
    // No lock guards the map, so the worker's job only returns an image and the finished handler,
    // on the GUI thread, stores it. A null image is an entry too: it marks an attempt that gave no
    // picture.
    static QHash<int, QImage> pictures;
    return pictures;
}

// Takes off both paddings and the four gaps and splits the rest in five: 300 points give (300 - 16
// - 24) / 5 = 52. The floor of 10 keeps the side positive in a narrow grid; width 0 would
// otherwise give -8 and a negative step in indexAt().
qreal cellSide(qreal width)
{
    const qreal columns = AvatarGrid::kColumns;
    return std::max<qreal>(
        10, (width - 2 * AvatarGrid::kPadding - (columns - 1) * AvatarGrid::kSpacing) / columns);
}

// Rounds up, so a last row that is not full still counts: 100 presets give 104 / 5 = 20 rows, 101
// would give 21.
int rowCount()
{
    return (AvatarRenderer::kPresetCount + AvatarGrid::kColumns - 1) / AvatarGrid::kColumns;
}

} // namespace

// --- AvatarGrid ---

AvatarGrid::AvatarGrid(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void AvatarGrid::setSelectedIndex(std::int64_t index)
{
    if (index == selected_) return;
    const std::int64_t old = std::exchange(selected_, index);
    for (std::int64_t cell : { old, index }) {
        // The range is checked before the cast to int, so a large stored index cannot be cut down
        // to a valid cell. It also skips the -1 of a grid with nothing selected yet.
        if (cell >= 0 && cell < AvatarRenderer::kPresetCount) update(cellRect(int(cell)).toAlignedRect());
    }
}

// Cells repeat at every side plus gap. At a width of 300, where the side is 52, index 7 is column
// 2, row 1, at x = 8 + 2 * 58 = 124 and y = 8 + 58 = 66.
QRectF AvatarGrid::cellRect(int index) const
{
    if (index < 0 || index >= AvatarRenderer::kPresetCount) return {};
    const qreal side = cellSide(width());
    const int column = index % kColumns, row = index / kColumns;
    return { kPadding + column * (side + kSpacing), kPadding + row * (side + kSpacing), side, side };
}

int AvatarGrid::indexAt(QPointF pos) const
{
    const qreal side = cellSide(width());
    const int column = int(std::floor((pos.x() - kPadding) / (side + kSpacing)));
    const int row = int(std::floor((pos.y() - kPadding) / (side + kSpacing)));
    if (column < 0 || column >= kColumns || row < 0) return -1;
    const int index = row * kColumns + column;
    // The division counts the gap after a cell as part of it, so the cell itself has the last
    // word: at a width of 300, x = 65 falls in column 0, but that cell ends at 60, so the result
    // is -1. A row past the last preset gets an empty cell and gives -1 too.
    return cellRect(index).contains(pos) ? index : -1;
}

// Has to use the same side as cellRect(), or the last row could be cut off: a width of 300 and 20
// rows give 16 + 20 * 52 + 19 * 6 = 1170.
int AvatarGrid::heightFor(int width)
{
    const qreal side = cellSide(width);
    return int(std::ceil(2 * kPadding + rowCount() * side + (rowCount() - 1) * kSpacing));
}

bool AvatarGrid::hasPicture(int index) const
{
    return madePictures().contains(index);
}

void AvatarGrid::request(int index)
{
    // paintEvent() calls this for each cell it repaints, so a finished or running picture has to
    // end here. pending_ is the grid's own: two grids may both ask for a picture, and the later
    // result replaces the earlier.
    if (hasPicture(index) || pending_.contains(index)) return;
    pending_.insert(index);
    // A watcher rather than QFuture::then: a continuation is handed to the worker under a lock inside
    // Qt, which ThreadSanitizer cannot see, while the watcher reads the result under the future's own
    // mutex in code compiled here.
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture(), so that the finish cannot be missed. The grid owns the
    // watcher: if the grid goes first, this handler never runs and a later grid asks again.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, index] {
        watcher->deleteLater();
        pending_.remove(index);
        // A picture that cannot be made keeps its placeholder, and is not asked for again.
        madePictures().insert(index, watcher->future().result());
        update(cellRect(index).toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    watcher->setFuture(runOnWorkerPool([index] { return AvatarRenderer::avatarThumbnail(index); }));
}

void AvatarGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF exposed(event->rect());
    for (int index = 0; index < AvatarRenderer::kPresetCount; ++index) {
        const QRectF cell = cellRect(index);
        // Must come before request(): otherwise the first paint would start the pictures of all
        // presets, not just those in view.
        if (!cell.intersects(exposed)) continue;
        request(index);
        const bool selected = index == selected_;
        // Makes room for the ring: a cell of 52 leaves a face of 46. The ring's 1.5-point line
        // runs 0.75 inside the cell's edge, so it fills the outer 1.5 points and leaves 1.5 clear.
        const QRectF face = selected ? cell.adjusted(3, 3, -3, -3) : cell;
        QPainterPath circle;
        circle.addEllipse(face);
        const QImage picture = madePictures().value(index);
        if (picture.isNull()) {
            painter.fillPath(circle, kColor(Token::mutedFill));
        } else {
            painter.save();
            painter.setClipPath(circle);
            painter.drawImage(face, picture);
            painter.restore();
        }
        if (selected) {
            painter.setPen(QPen(kColor(Token::textPrimary), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(cell.adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
}

void AvatarGrid::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton ? indexAt(event->position()) : -1;
}

void AvatarGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = indexAt(event->position());
    // A press and a release that both miss the cells are -1 and equal, hence the test for index >=
    // 0. Letting go over another cell chooses nothing.
    const bool same = index >= 0 && index == pressed_;
    pressed_ = -1;
    if (same && event->button() == Qt::LeftButton) emit chosen(index);
}

// --- AvatarPicker ---

AvatarPicker::AvatarPicker(QWidget* parent)
    : QWidget(parent)
    , scroll_(new QScrollArea(this))
    , grid_(new AvatarGrid)
{
    setFixedHeight(kPickerHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // Takes ownership of the grid, which was made without a parent. The scroll area is not told to
    // resize its widget, so resizeEvent() has to.
    scroll_->setWidget(grid_);
    // The well shows through the grid (setWidget gave it a background of its own).
    grid_->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    // Inside the well's 1-point outline.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(scroll_);
}

void AvatarPicker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Less the two 1-point margins: a picker 302 wide gives a grid 300 wide and, with 20 rows,
    // 1170 high, which scrolls within the fixed height.
    const int width = std::max(0, this->width() - 2);
    grid_->resize(width, AvatarGrid::heightFor(width));
}

void AvatarPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF well = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillPath(continuousRoundedRect(well, 8), kColor(Token::mutedFill, 0.5));
    painter.strokePath(continuousRoundedRect(well, 8), QPen(kColor(Token::border), 1));
}

// --- PresenterTab ---

PresenterTab::PresenterTab(EditorModel& model, QWidget* parent)
    : InspectorTab(model, parent)
{
    addSection(makePresenter());
    shape_ = addSection(makeShape());
    webcam_ = addSection(makeWebcam());
    connect(&model, &EditorModel::settingsChanged, this, &PresenterTab::refresh);
    // The webcam hint depends on the footage as well as on the settings, so it needs this signal
    // too.
    connect(&model, &EditorModel::cameraFootageChanged, this, &PresenterTab::refresh);
    refresh();
}

KSection* PresenterTab::makePresenter()
{
    auto* section = new KSection(tr("Presenter"), this);
    QList<KOption> modes;
    for (OverlayMode mode : kAllOverlayModes)
        modes.append({ int(mode), mode == OverlayMode::none ? tr("Off") : capitalised(rawString(mode)) });
    mode_ = new KSegmented(modes, section);
    mode_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(mode_, &KSegmented::selectionChanged, this, [this](const QVariant& value) {
        edit([&](EditSettings& s) { s.overlayMode = OverlayMode(value.toInt()); });
    });
    section->addWidget(mode_);

    noCamera_ = new KHint(tr("This recording has no webcam footage. Choose Avatar instead."), section);
    section->addWidget(noCamera_);

    avatars_ = new AvatarPicker(section);
    connect(avatars_->grid(), &AvatarGrid::chosen, this,
        [this](int index) { edit([&](EditSettings& s) { s.avatarIndex = index; }); });
    section->addWidget(avatars_);
    avatarHint_ = new KHint(
        QString::number(AvatarRenderer::kPresetCount) + tr(" presenters. The mouth follows your voice."),
        section);
    section->addWidget(avatarHint_);
    return section;
}

KSection* PresenterTab::makeShape()
{
    auto* section = new KSection(tr("Shape and position"), this);
    size_ = new SliderRow(tr("Size"), 0.1, 0.6, section);
    connect(size_, &SliderRow::valueChanged, this,
        [this](double value) { edit([&](EditSettings& s) { s.overlaySize = value; }); });
    section->addWidget(size_);
    roundness_ = new SliderRow(tr("Roundness"), 0, 1, section);
    connect(roundness_, &SliderRow::valueChanged, this,
        [this](double value) { edit([&](EditSettings& s) { s.overlayRoundness = value; }); });
    section->addWidget(roundness_);
    outline_ = new SliderRow(tr("Outline"), 0, 16, section);
    connect(outline_, &SliderRow::valueChanged, this,
        [this](double value) { edit([&](EditSettings& s) { s.overlayBorderWidth = value; }); });
    section->addWidget(outline_);
    outlineColor_
        = new KColorRow(tr("Outline colour"), model().settings().overlayBorderColor.color(), false, section);
    connect(outlineColor_, &KColorRow::colorChanged, this, [this](const QColor& color) {
        edit([&](EditSettings& s) { s.overlayBorderColor = RGBA::fromColor(color); });
    });
    section->addWidget(outlineColor_);

    auto* place = new QHBoxLayout;
    place->setContentsMargins(0, 0, 0, 0);
    place->setSpacing(6);
    place->addWidget(new KText(tr("Place"), uiFont(12), Token::textMuted, section), 0, Qt::AlignVCenter);
    place->addStretch(1);
    // cornerButton() uses the corner's number as the place in corners_, so kAllCorners has to list
    // the corners in the order of their enum values.
    for (Corner corner : kAllCorners) {
        auto* button = new KButton(cornerSymbol(corner), {},
            KButtonStyle { KButtonStyle::Variant::outline, KButtonStyle::Size::icon }, section);
        button->setSymbolFont(11, QFont::Medium);
        button->setToolTip(cornerName(corner));
        // Space belongs to playback: a focused button would take it.
        button->setFocusPolicy(Qt::NoFocus);
        // Worked out once, from the size at the press: a later size change does not move the bubble.
        connect(button, &QAbstractButton::clicked, this,
            [this, corner] { model().setSettings(placedInCorner(model().settings(), corner)); });
        place->addWidget(button, 0, Qt::AlignVCenter);
        corners_.append(button);
    }
    section->addLayout(place);
    section->addWidget(new KHint(tr("Or drag it in the preview."), section));
    return section;
}

KSection* PresenterTab::makeWebcam()
{
    auto* section = new KSection(tr("Webcam"), this);
    QList<KOption> filters;
    for (CameraFilter filter : kAllCameraFilters)
        filters.append({ int(filter), capitalised(rawString(filter)) });
    filter_ = new KSelect(filters, section);
    filter_->setFixedWidth(140);
    connect(filter_, &KSelect::selectionChanged, this, [this](const QVariant& value) {
        edit([&](EditSettings& s) { s.cameraFilter = CameraFilter(value.toInt()); });
    });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new KText(tr("Filter"), uiFont(13), Token::textPrimary, section), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(filter_, 0, Qt::AlignVCenter);
    section->addLayout(row);

    mirror_ = new KSwitch(tr("Mirror"), section);
    connect(mirror_, &QAbstractButton::clicked, this,
        [this](bool on) { edit([&](EditSettings& s) { s.mirrorCamera = on; }); });
    section->addWidget(mirror_);
    return section;
}

void PresenterTab::refresh()
{
    const EditSettings& s = model().settings();
    mode_->setSelection(int(s.overlayMode));
    noCamera_->setVisible(s.overlayMode == OverlayMode::webcam && !model().hasCameraFootage());
    // hasCamera tells the two cases apart: true with no footage at hand means it could not be
    // read, false that there was none to read.
    noCamera_->setText(model().project().meta.hasCamera
            ? tr("This recording's webcam footage could not be read. Choose Avatar instead.")
            : tr("This recording has no webcam footage. Choose Avatar instead."));
    const bool avatar = s.overlayMode == OverlayMode::avatar;
    avatars_->setVisible(avatar);
    avatarHint_->setVisible(avatar);
    avatars_->grid()->setSelectedIndex(s.avatarIndex);

    shape_->setVisible(s.overlayMode != OverlayMode::none);
    size_->setValue(s.overlaySize);
    roundness_->setValue(s.overlayRoundness);
    outline_->setValue(s.overlayBorderWidth);
    // A width of 0.25 still hides the colour row, and 0.3 shows it.
    outlineColor_->setVisible(s.overlayBorderWidth > kVisibleOutline);
    outlineColor_->setColor(s.overlayBorderColor.color());

    webcam_->setVisible(s.overlayMode == OverlayMode::webcam);
    filter_->setSelection(int(s.cameraFilter));
    mirror_->setOn(s.mirrorCamera);
}

} // namespace tavelo
