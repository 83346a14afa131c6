/*
 * Builds the rows that show which permissions are granted, and passes each row's Allow click on to
 * the model. Control runs in a circle: a click only asks the model for access, and the model's
 * setupChanged signal leads to refresh(), which reads the permissions anew and sets the rows and
 * the note from them. A row does not mark itself granted when clicked, so what is shown follows
 * the model and not the click.
 */
#include "home/views/PermissionsCard.h"

#include "core/Fonts.h"
#include "home/HomeModel.h"
#include "home/SetupRules.h"
#include "home/views/RoundedFrame.h"
#include "home/views/Surfaces.h"
#include "kit/KButton.h"
#include "kit/KHint.h"
#include "kit/KSeparator.h"
#include "kit/KText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tavelo {

namespace {

constexpr qreal kDot = 8;
constexpr int kRowInset = 14;

} // namespace

PermissionRowView::PermissionRowView(const QString& title, QWidget* parent)
    : QWidget(parent)
    , allowed_(new KText(QStringLiteral("Allowed"), uiFont(12), Token::textMuted, this))
    , allow_(new KButton(
          QStringLiteral("Allow"), { KButtonStyle::Variant::outline, KButtonStyle::Size::small }, this))
{
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    // The dot is painted and not part of the layout, so the left margin keeps room for it: 14
    // inset + 8 dot + 10 gap starts the title at 32.
    row->setContentsMargins(kRowInset + int(kDot) + 10, 0, kRowInset, 0);
    row->setSpacing(10);
    row->addWidget(new KText(title, uiFont(13), Token::textPrimary, this), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(allowed_, 0, Qt::AlignVCenter);
    row->addWidget(allow_, 0, Qt::AlignVCenter);
    connect(allow_, &KButton::clicked, this, &PermissionRowView::allowClicked);
    // Brings the label and the button in line with granted_; without this call both would stand in
    // the row until someone set the state.
    setGranted(false);
}

void PermissionRowView::setGranted(bool granted)
{
    granted_ = granted;
    allowed_->setVisible(granted);
    allow_->setVisible(!granted);
    // paintEvent() takes the dot's look from granted_, so the row needs a repaint besides the
    // change of its children.
    update();
}

void PermissionRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 1 wide and centred on the outline, so the ellipse is 7 across and moved in by a
    // half. In a row 44 high it starts at 18.5, and with its stroke covers 18 to 26, the full 8.
    const QRectF dot(kRowInset + 0.5, (height() - kDot) / 2 + 0.5, kDot - 1, kDot - 1);
    painter.setPen(QPen(kColor(granted_ ? Token::textPrimary : Token::strongBorder), 1));
    painter.setBrush(kColor(granted_ ? Token::textPrimary : Token::appBackground));
    painter.drawEllipse(dot);
}

// Only the titles are taken from the row rules here, so default permissions will do; the granted
// states come with refresh().
PermissionsCard::PermissionsCard(HomeModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , screen_(new PermissionRowView(screenPermissionRow(Permissions {}).title))
    , camera_(new PermissionRowView(cameraPermissionRow(Permissions {}).title))
    , microphone_(new PermissionRowView(microphonePermissionRow(Permissions {}).title))
    , note_(new KHint(screenAccessNote()))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(makeFieldLabel(QStringLiteral("Permissions")));
    // The frame, rows and note are made without a parent; adding them to the layouts makes them
    // children of the frame or the card, which then own them.
    auto* box = new RoundedFrame(Token::cardFill, Token::border, 12);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(screen_);
    rows->addWidget(new KSeparator);
    rows->addWidget(camera_);
    rows->addWidget(new KSeparator);
    rows->addWidget(microphone_);
    column->addWidget(box);
    column->addWidget(note_);

    connect(screen_, &PermissionRowView::allowClicked, &model_, [this] { model_.requestScreenAccess(); });
    connect(camera_, &PermissionRowView::allowClicked, &model_,
        [this] { model_.requestAccess(HomeModel::MediaType::video); });
    connect(microphone_, &PermissionRowView::allowClicked, &model_,
        [this] { model_.requestAccess(HomeModel::MediaType::audio); });
    connect(&model_, &HomeModel::setupChanged, this, &PermissionsCard::refresh);
    // The signal reports later changes only, so the first state has to be fetched here.
    refresh();
}

void PermissionsCard::refresh()
{
    const Permissions permissions = model_.permissions();
    screen_->setGranted(screenPermissionRow(permissions).granted);
    camera_->setGranted(cameraPermissionRow(permissions).granted);
    microphone_->setGranted(microphonePermissionRow(permissions).granted);
    // The note's text depends on the capture backend, which the text given in the constructor did
    // not take into account.
    note_->setText(screenAccessNote(model_.captureBackend()));
    note_->setVisible(!permissions.screen);
}

} // namespace tavelo
