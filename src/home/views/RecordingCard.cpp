/*
 * Shows one recording as a card with its picture, facts and hover effects, and turns clicks and
 * menu choices into opening, revealing or trashing it. Painting drives the loading: paintEvent()
 * calls load() while the card is not loaded, the picture and facts are read on the worker pool,
 * and their arrival asks for another paint. releasePicture() and setProject() only reset that
 * state and leave the reading to a later paint. The hover animation feeds a single progress from 0
 * to 1, from which the card's position, buttons, shadow, zoom and play mark all follow.
 */
#include "home/views/RecordingCard.h"

#include "core/Fonts.h"
#include "core/FormatElapsed.h"
#include "core/JobQueue.h"
#include "core/RevealFile.h"
#include "home/HomeModel.h"
#include "home/LibraryListing.h"
#include "home/Thumbnail.h"
#include "kit/KButton.h"
#include "kit/KLabelStyle.h"
#include "kit/Shapes.h"
#include "kit/Symbols.h"
#include "kit/TabularDigits.h"

#include <QContextMenuEvent>
#include <QCoro/QCoroFuture>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QRadialGradient>
#include <QUrl>
#include <QVariantAnimation>

#include <cmath>

namespace tavelo {

namespace {

constexpr qreal kOverlayInset = 10;
constexpr qreal kTextInsetX = 13;
constexpr qreal kTextInsetY = 11;
constexpr qreal kTextGap = 4;
constexpr int kHoverMs = 280;

QFont titleFont()
{
    return uiFont(13.5, QFont::DemiBold);
}
QFont subtitleFont()
{
    return uiFont(12);
}

struct CardContent {
    QImage thumbnail;
    RecordingFacts facts;
};

// The card's picture (when it needs one, to cover `shown`) and file facts, read on the worker pool.
QCoro::Task<CardContent> readCard(Project project, bool needsPicture, QSize shown)
{
    // The job owns its copy of the project, so a later setProject() does not change what is being
    // read. The facts are read each time, the picture only on request.
    auto reading = runOnWorkerPool([project = std::move(project), needsPicture, shown] {
        return CardContent { needsPicture ? loadThumbnail(project, shown) : QImage(),
            readRecordingFacts(project) };
    });
    co_return co_await std::move(reading);
}

// The site of an auto demo as it stands in its address ("www." kept); empty without one.
QString siteOf(const Project& project)
{
    if (!isAutoDemo(project) || !project.meta.sourceURL) return {};
    // Strict parsing makes a malformed address invalid, which gives no site. The fully encoded
    // host is the ASCII form, so an international name appears in its encoded spelling.
    const QUrl url(*project.meta.sourceURL, QUrl::StrictMode);
    return url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
}

QColor white(qreal opacity)
{
    return QColor::fromRgbF(1, 1, 1, opacity);
}
QColor black(qreal opacity)
{
    return QColor::fromRgbF(0, 0, 0, opacity);
}

} // namespace

RecordingCard::RecordingCard(HomeModel& model, const Project& project, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , project_(project)
    , hover_(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hover_->setDuration(kHoverMs);
    hover_->setEasingCurve(QEasingCurve::OutCubic);
    // Each tick moves the card's rectangle, so the buttons have to be placed again along with the
    // new shadow and repaint, or they would lag behind the picture.
    connect(hover_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverProgress_ = value.toReal();
        placeButtons();
        updateShadow();
        update();
    });
    setAccessibleName(title());
}

void RecordingCard::makeButtons()
{
    // The buttons are made at the first hover and then kept, so a card the pointer has not entered
    // carries no button widgets. Until then reveal_ is null, which placeButtons() checks.
    if (reveal_) return;
    const KButtonStyle style { KButtonStyle::Variant::secondary, KButtonStyle::Size::icon };
    reveal_ = new KButton(QStringLiteral("folder"), QString(), style, this);
    trash_ = new KButton(QStringLiteral("trash"), QString(), style, this);
    for (KButton* button : { reveal_, trash_ }) {
        button->setSymbolFont(11, QFont::Medium);
        button->setFade(0);
    }
    reveal_->setToolTip(QStringLiteral("Show in Files"));
    reveal_->setAccessibleName(QStringLiteral("Show in Files"));
    trash_->setToolTip(QStringLiteral("Move to Trash"));
    trash_->setAccessibleName(QStringLiteral("Move to Trash"));
    connect(reveal_, &KButton::clicked, this, &RecordingCard::showInFiles);
    connect(trash_, &KButton::clicked, this, &RecordingCard::moveToTrash);
    placeButtons();
}

void RecordingCard::setProject(const Project& project)
{
    project_ = project;
    setAccessibleName(title());
    // The length and the sizes may have changed with an edit; the stored picture stays as it is.
    loaded_ = false;
    // The old picture and facts stay on show until newer ones arrive. Reading is started from
    // paintEvent(), so clearing loaded_ needs this repaint to have an effect.
    update();
}

int RecordingCard::heightForCardWidth(int width)
{
    // Has to add up to what paintEvent() lays out: picture, inset, title, gap, subtitle, inset.
    // kLift comes on top because cardRect() leaves that strip of the widget free for the card to
    // rise into. Rounding up keeps a fraction from cutting off the bottom.
    const qreal text = 2 * kTextInsetY + QFontMetricsF(titleFont()).height() + kTextGap
        + QFontMetricsF(subtitleFont()).height();
    return int(std::ceil(width / kPictureAspect + text + kLift));
}

QRectF RecordingCard::cardRect() const
{
    // At rest the card lies kLift below the widget's top; at full hover it touches the top. Its
    // height stays the same, so hovering moves the card without a new layout.
    return QRectF(0, kLift * (1 - hoverProgress_), width(), height() - kLift);
}

QRectF RecordingCard::pictureRect() const
{
    const QRectF card = cardRect();
    return QRectF(card.topLeft(), QSizeF(card.width(), std::round(card.width() / kPictureAspect)));
}

QString RecordingCard::title() const
{
    return recordingTitle(project_, LibraryCalendar::current());
}

QString RecordingCard::subtitle() const
{
    // Until the facts are read, the subtitle is made with 0 bytes and no voice.
    return recordingSubtitle(
        project_, facts_ ? facts_->movieBytes : 0, facts_ && facts_->hasVoice, LibraryCalendar::current());
}

QString RecordingCard::lengthText() const
{
    return facts_ ? formatElapsed(facts_->editedDuration) : QString();
}

QSize RecordingCard::shownPictureSize() const
{
    // In device pixels, so a picture 300 points wide at a ratio of 2 asks for 600. Hovering moves
    // the picture but leaves its size alone, so it does not cause a new read.
    const QSizeF points = pictureRect().size() * devicePixelRatioF();
    return QSize(int(std::ceil(points.width())), int(std::ceil(points.height())));
}

void RecordingCard::load()
{
    // Called from painting, so it must return at once when a read is running or done.
    if (loading_ || loaded_) return;
    loading_ = true;
    const QSize wanted = shownPictureSize();
    const bool needsPicture = thumbnail_.isNull() || !pictureFits(wanted);
    // Keeps the size asked for, not the size received: an image that comes back smaller than
    // wanted would otherwise be found unfit at each paint and read over and over.
    if (needsPicture) pictureAskedFor_ = wanted;
    // Remembered to tell whether releasePicture() ran during the read. If it raised the count from
    // 3 to 4, the callback still holds 3, drops the picture and leaves loaded_ false.
    const std::uint64_t generation = pictureGeneration_;
    // The card is the context of the connection, so the callback is not run if the card is
    // destroyed before the read ends.
    QCoro::connect(
        readCard(project_, needsPicture, wanted), this, [this, generation](const CardContent& content) {
            loading_ = false;
            // A picture let go of while it was read is not kept; the next paint reads it again.
            const bool current = generation == pictureGeneration_;
            loaded_ = current;
            // A null image means that none was needed or none was found; either way the present
            // picture stays. loaded_ is set even so, which keeps a recording without a picture
            // from being read at every paint.
            if (current && !content.thumbnail.isNull()) thumbnail_ = content.thumbnail;
            // The facts are taken even when the picture was let go of, as they do not depend on
            // it.
            facts_ = content.facts;
            update();
        });
}

// A picture read for a width of 600 serves up to 600 * 11 / 10 = 660 and is read anew from 661.
// Both sides must pass, and a shrunken card keeps its larger picture. After releasePicture() the
// asked size is invalid, with sides of -1, so no real size fits.
bool RecordingCard::pictureFits(QSize wanted) const
{
    // Grown by more than a tenth since it was read (a wider window): read anew, sharp.
    return wanted.width() <= pictureAskedFor_.width() * 11 / 10
        && wanted.height() <= pictureAskedFor_.height() * 11 / 10;
}

void RecordingCard::releasePicture()
{
    // A running read counts as something to release, since its picture would otherwise arrive
    // after this call and be kept.
    if (thumbnail_.isNull() && !loading_) return;
    thumbnail_ = QImage();
    pictureAskedFor_ = QSize();
    loaded_ = false;
    // There is deliberately no repaint here: the picture is read again when the card is next
    // painted, for instance on scrolling back into view. facts_ stays, so the length and subtitle
    // remain.
    ++pictureGeneration_;
}

void RecordingCard::openProject()
{
    model_.open(project_);
}

void RecordingCard::showInFiles()
{
    revealFile(project_.folder);
}

void RecordingCard::moveToTrash()
{
    model_.trash(project_);
}

void RecordingCard::setHovering(bool hovering)
{
    if (hovering == hovering_) return;
    hovering_ = hovering;
    // The new run starts from the present progress: a pointer leaving at 0.4 fades from 0.4 to 0,
    // without jumping to 1 first.
    hover_->stop();
    hover_->setStartValue(hoverProgress_);
    hover_->setEndValue(hovering ? 1.0 : 0.0);
    hover_->start();
    if (hovering) {
        // The buttons need an explicit show() each time, because placeButtons() hides them at the
        // end of a hover.
        makeButtons();
        reveal_->show();
        trash_->show();
    }
}

void RecordingCard::placeButtons()
{
    if (!reveal_) return;
    const QRectF picture = pictureRect();
    const int side
        = int(KButtonStyle { KButtonStyle::Variant::secondary, KButtonStyle::Size::icon }.height());
    const int top = int(std::round(picture.top() + kOverlayInset));
    const int right = int(std::round(picture.right() - kOverlayInset));
    // The buttons are counted from the right edge. With a side of 28 and right at 290, trash_
    // spans 262 to 290 and reveal_ 228 to 256, 6 apart.
    trash_->setGeometry(right - side, top, side, side);
    reveal_->setGeometry(right - 2 * side - 6, top, side, side);
    for (KButton* button : { reveal_, trash_ }) {
        button->setFade(hoverProgress_);
        // Progress is 0 both when a hover begins and when it has faded out; hovering_ tells the
        // two apart, so it has to be set before the animation starts. Hidden buttons no longer
        // take clicks meant for the card.
        if (hoverProgress_ <= 0 && !hovering_) button->hide();
    }
}

void RecordingCard::updateShadow()
{
    if (hoverProgress_ <= 0 && !hovering_) {
        // Taking the effect off the widget also deletes it, so shadow_ must be cleared with it, or
        // the next hover would use a dangling pointer. A resting card is thus drawn without an
        // effect.
        setGraphicsEffect(nullptr);
        shadow_ = nullptr;
        return;
    }
    if (!shadow_) {
        shadow_ = new QGraphicsDropShadowEffect(this);
        shadow_->setBlurRadius(32);
        shadow_->setOffset(0, 8);
        setGraphicsEffect(shadow_);
    }
    shadow_->setColor(black(0.16 * hoverProgress_));
}

void RecordingCard::resizeEvent(QResizeEvent* event)
{
    // No layout manages the buttons; they hang on the picture's top right corner, which moves with
    // the width.
    placeButtons();
    QWidget::resizeEvent(event);
}

void RecordingCard::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void RecordingCard::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void RecordingCard::mousePressEvent(QMouseEvent* event)
{
    // Tested against the card, not the widget, so the free strip that kLift leaves does not react.
    // Accepting the press makes the release come here too, even from outside the card.
    if (event->button() == Qt::LeftButton && cardRect().contains(event->position())) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RecordingCard::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click
        = pressed_ && event->button() == Qt::LeftButton && cardRect().contains(event->position());
    // Cleared whatever the outcome, after click has read it: a press dragged off the card and
    // released there opens nothing and leaves no trace for the next release.
    pressed_ = false;
    if (click) {
        openProject();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void RecordingCard::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Open"), this, &RecordingCard::openProject);
    menu.addAction(QStringLiteral("Show in Files"), this, &RecordingCard::showInFiles);
    menu.addSeparator();
    menu.addAction(kitIcon(QStringLiteral("trash"), Token::danger), QStringLiteral("Move to Trash"), this,
        &RecordingCard::moveToTrash);
    menu.exec(event->globalPos());
}

void RecordingCard::paintEvent(QPaintEvent*)
{
    // Checked at each paint, so a wider window or a move to a denser screen leads to a sharper
    // picture, while the old one is still drawn. A missing picture is left out of the check; it
    // would otherwise never count as fitting and be read without end.
    if (!thumbnail_.isNull() && !pictureFits(shownPictureSize())) loaded_ = false;
    if (!loaded_) load();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal t = hoverProgress_;
    const QRectF card = cardRect();
    const QPainterPath shape = continuousRoundedRect(card, kRadius);
    painter.fillPath(shape, kColor(Token::cardFill));
    painter.save();
    painter.setClipPath(shape);

    // The picture, or its placeholder until there is one.
    const QRectF picture = pictureRect();
    // A second clip inside the card's shape: the picture keeps the card's round upper corners,
    // ends straight above the text, and cannot spill over it when zoomed.
    painter.save();
    painter.setClipRect(picture, Qt::IntersectClip);
    if (!thumbnail_.isNull()) {
        // The larger ratio makes the picture cover its area and crops the rest. An image of 640 by
        // 480 in 320 by 200 gets max(0.5, 0.417) = 0.5, is drawn 320 by 240, and loses 20 at the
        // top and bottom; a full hover enlarges it by 3 percent.
        const qreal scale
            = std::max(picture.width() / thumbnail_.width(), picture.height() / thumbnail_.height())
            * (1 + 0.03 * t);
        const QSizeF drawn(thumbnail_.width() * scale, thumbnail_.height() * scale);
        painter.drawImage(
            QRectF(picture.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), thumbnail_);
    } else {
        QLinearGradient placeholder(picture.topLeft(), picture.bottomRight());
        placeholder.setColorAt(0, kColor(Token::mutedFill));
        placeholder.setColorAt(1, kColor(Token::hoverFill));
        painter.fillRect(picture, placeholder);
    }
    // The gradient starts at the middle, and above its start the first colour goes on, so the
    // upper half stays clear while the pills at the bottom get a dark ground.
    QLinearGradient shade(QPointF(0, picture.center().y()), QPointF(0, picture.bottom()));
    shade.setColorAt(0, black(0));
    shade.setColorAt(1, black(0.55));
    painter.fillRect(picture, shade);

    // The kind badge.
    const QRectF overlay = picture.adjusted(kOverlayInset, kOverlayInset, -kOverlayInset, -kOverlayInset);
    const bool autoDemo = isAutoDemo(project_);
    KLabelStyle badge { autoDemo ? QStringLiteral("wand.and.stars") : QStringLiteral("record.circle"),
        autoDemo ? QStringLiteral("Auto demo") : QStringLiteral("Recording"), uiFont(10.5, QFont::DemiBold) };
    const QSizeF badgeSize = badge.naturalSize() + QSizeF(16, 8);
    const QRectF badgeRect(overlay.topLeft(), badgeSize);
    painter.fillPath(capsulePath(badgeRect), black(0.55));
    badge.paint(painter, badgeRect.adjusted(8, 0, -8, 0), white(1));

    // The length after the cuts, and the site of an auto demo, on one row at the bottom.
    const QFont pillFont = uiFont(11, QFont::DemiBold);
    const qreal pillHeight = QFontMetricsF(pillFont).height() + 6;
    const qreal rowCentre = overlay.bottom() - pillHeight / 2;
    // The right limit for the site's label: the overlay's edge, or the length pill's left side
    // once the facts are there. The label stops 8 short of it.
    qreal pillLeft = overlay.right();
    if (facts_) {
        const QString length = lengthText();
        const qreal pillWidth = tabularTextWidth(pillFont, length) + 14;
        const QRectF pill(overlay.right() - pillWidth, overlay.bottom() - pillHeight, pillWidth, pillHeight);
        painter.fillPath(continuousRoundedRect(pill, 6), black(0.6));
        painter.setFont(pillFont);
        painter.setPen(white(1));
        drawTabularText(painter, pill, Qt::AlignCenter, length);
        pillLeft = pill.left();
    }
    const QString site = siteOf(project_);
    if (!site.isEmpty()) {
        KLabelStyle globe { QStringLiteral("globe"), site, uiFont(11, QFont::Medium) };
        const qreal labelHeight = globe.naturalSize().height();
        globe.paint(painter,
            QRectF(overlay.left(), rowCentre - labelHeight / 2, pillLeft - overlay.left() - 8, labelHeight),
            white(0.9), Qt::AlignLeft);
    }

    // The play mark.
    if (t > 0) {
        painter.save();
        painter.setOpacity(t);
        painter.translate(picture.center());
        // Grows about the picture's centre, from 0.8 at the start of the hover through 0.9 halfway
        // to full size.
        painter.scale(0.8 + 0.2 * t, 0.8 + 0.2 * t);
        const QRectF circle(-22, -22, 44, 44);
        // A soft shadow 4 points below the circle, fading out over 10 points.
        QRadialGradient shadow(QPointF(0, 4), 32);
        shadow.setColorAt(0, black(0.3));
        shadow.setColorAt(22.0 / 32.0, black(0.3));
        shadow.setColorAt(1, black(0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawEllipse(QPointF(0, 4), 32, 32);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.92));
        painter.drawEllipse(circle);
        const qreal play = symbolSide(16);
        paintSymbol(painter, QStringLiteral("play.fill"), QRectF(-play / 2 + 1.5, -play / 2, play, play),
            black(1), QFont::DemiBold);
        painter.restore();
    }
    painter.restore();

    // Title and subtitle.
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF subtitleMetrics(subtitleFont());
    const qreal textWidth = card.width() - 2 * kTextInsetX;
    const qreal top = picture.bottom() + kTextInsetY;
    painter.setFont(titleFont());
    painter.setPen(kColor(Token::textPrimary));
    // Drawing text at a point sets its baseline, hence the added ascent. The subtitle's position
    // follows the same sum of title height and gap that heightForCardWidth() reserves.
    painter.drawText(QPointF(card.left() + kTextInsetX, top + titleMetrics.ascent()),
        titleMetrics.elidedText(title(), Qt::ElideRight, textWidth));
    painter.setFont(subtitleFont());
    painter.setPen(kColor(Token::textMuted));
    painter.drawText(
        QPointF(card.left() + kTextInsetX, top + titleMetrics.height() + kTextGap + subtitleMetrics.ascent()),
        fittedSubtitle(subtitle(), subtitleMetrics, textWidth));
    painter.restore();

    // Drawn last and outside the clip, over the edge of the picture. The path is moved in by half
    // the pen's width, with the radius reduced to match, so the whole stroke falls inside the
    // card.
    const QColor outline = blendColors(kColor(Token::border), kColor(Token::strongBorder), t);
    painter.strokePath(
        continuousRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5), QPen(outline, 1));
}

} // namespace tavelo
