#include "voice/views/ModelRow.h"

#include "core/Fonts.h"
#include "kit/KButton.h"
#include "kit/KLabelStyle.h"
#include "kit/KProgress.h"
#include "kit/KText.h"
#include "kit/Shapes.h"
#include "kit/Symbols.h"
#include "kit/Tokens.h"
#include "voice/ByteCountText.h"
#include "voice/ModelStore.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tavelo {

namespace {

using Variant = KButtonStyle::Variant;
using Size = KButtonStyle::Size;
using Kind = ModelStatus::Kind;

// A capsule with a short text: the card's badge and its strength chips.
class Pill : public QWidget {
public:
    Pill(const QString& text, qreal pointSize, QFont::Weight weight, QWidget* parent)
        : QWidget(parent)
        , text_(text)
        , font_(uiFont(pointSize, weight))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setText(const QString& text)
    {
        text_ = text;
        updateGeometry();
        update();
    }
    QString text() const { return text_; }
    void setHighlighted(bool highlighted)
    {
        highlighted_ = highlighted;
        update();
    }
    bool isHighlighted() const { return highlighted_; }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font_);
        return QSize(
            int(std::ceil(metrics.horizontalAdvance(text_))) + 12, int(std::ceil(metrics.height())) + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsulePath(rect()), kColor(highlighted_ ? Token::textPrimary : Token::mutedFill));
        painter.setFont(font_);
        painter.setPen(kColor(highlighted_ ? Token::appBackground : Token::textMuted));
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QFont font_;
    bool highlighted_ = false;
};

// The selection mark: "largecircle.fill.circle" when picked, else "circle"; 15 points, 1 below the top.
class SelectionMark : public QWidget {
public:
    explicit SelectionMark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(15, 16);
    }
    void setSelected(bool selected)
    {
        selected_ = selected;
        update();
    }
    QString symbol() const
    {
        return selected_ ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, symbol(), QRectF(0, 1, 15, 15),
            kColor(selected_ ? Token::textPrimary : Token::textMuted), QFont::Medium);
    }

private:
    bool selected_ = false;
};

// "Downloaded" with its check mark, in the muted text colour; not a button.
class DownloadedLabel : public QWidget {
public:
    explicit DownloadedLabel(QWidget* parent)
        : QWidget(parent)
    {
        label_.symbol = QStringLiteral("checkmark.circle.fill");
        label_.title = QStringLiteral("Downloaded");
        label_.font = uiFont(11.5);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return label_.naturalSize().toSize() + QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        label_.paint(painter, rect(), kColor(Token::textMuted), Qt::AlignLeft);
    }

private:
    KLabelStyle label_;
};

KButton* iconButton(const QString& symbol, Variant variant, const QString& tooltip, QWidget* parent)
{
    auto* button = new KButton(symbol, QString(), KButtonStyle { variant, Size::icon }, parent);
    button->setToolTip(tooltip);
    return button;
}

} // namespace

ModelRow::ModelRow(const LocalModelEntry& model, ModelStore& store, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , store_(store)
{
    setAttribute(Qt::WA_Hover);
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(10);

    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(12);
    mark_ = new SelectionMark(this);
    firstLine->addWidget(mark_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(new KText(model.name, uiFont(13, QFont::DemiBold), Token::textPrimary, this));
    badge_ = new Pill(QString(), 10, QFont::DemiBold, this);
    nameRow->addWidget(badge_);
    nameRow->addStretch();
    column->addLayout(nameRow);
    auto* summary = new KText(model.summary, uiFont(12), Token::textMuted, this);
    summary->setWordWrap(true);
    column->addWidget(summary);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (const QString& strength : model.strengths)
        chips->addWidget(new Pill(strength, 10.5, QFont::Normal, this));
    chips->addStretch();
    column->addLayout(chips);
    firstLine->addLayout(column, 1);
    firstLine->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    pause_ = iconButton(QStringLiteral("pause.fill"), Variant::outline, QStringLiteral("Pause"), this);
    resume_ = new KButton(
        QStringLiteral("play.fill"), QStringLiteral("Resume"), { Variant::outline, Size::small }, this);
    downloaded_ = new DownloadedLabel(this);
    download_ = new KButton(QStringLiteral("arrow.down.circle"),
        QStringLiteral("Download · ") + byteCountText(model.bytes), { Variant::primary, Size::small }, this);
    stop_ = iconButton(QStringLiteral("xmark"), Variant::ghost, QStringLiteral("Stop and remove"), this);
    delete_ = iconButton(
        QStringLiteral("trash"), Variant::ghost, QStringLiteral("Delete from this computer"), this);
    for (QWidget* control : { static_cast<QWidget*>(pause_), static_cast<QWidget*>(resume_), downloaded_,
             static_cast<QWidget*>(download_), static_cast<QWidget*>(stop_),
             static_cast<QWidget*>(delete_) }) {
        buttons->addWidget(control, 0, Qt::AlignVCenter);
    }
    firstLine->addLayout(buttons);
    firstLine->setAlignment(buttons, Qt::AlignTop);
    card->addLayout(firstLine);

    progressColumn_ = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressColumn_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(4);
    progress_ = new KProgress(progressColumn_);
    progressLayout->addWidget(progress_);
    progressText_ = new KText(QString(), monoFont(11), Token::textMuted, progressColumn_);
    progressLayout->addWidget(progressText_);
    card->addWidget(progressColumn_);

    failure_ = new KText(QString(), uiFont(11), Token::danger, this);
    failure_->setWordWrap(true);
    card->addWidget(failure_);

    connect(pause_, &KButton::clicked, this, [this] { store_.pause(model_); });
    connect(stop_, &KButton::clicked, this, [this] { store_.cancel(model_); });
    connect(resume_, &KButton::clicked, this, [this] { store_.download(model_); });
    connect(download_, &KButton::clicked, this, [this] { store_.download(model_); });
    connect(delete_, &KButton::clicked, this, [this] { store_.deleteModel(model_); });
    connect(&store_, &ModelStore::statusChanged, this, &ModelRow::refresh);

    auto* badge = static_cast<Pill*>(badge_);
    const int memory = store_.memoryGB();
    if (store_.recommendedModel().id == model.id) {
        badge->setText(QStringLiteral("Best for this computer"));
        badge->setHighlighted(true);
    } else if (memory < model.minMemoryGB) {
        badge->setText(QStringLiteral("Needs %1 GB memory").arg(model.minMemoryGB));
    } else {
        badge->hide();
    }
    if (memory < model.minMemoryGB) download_->setButtonStyle({ Variant::outline, Size::small });
    setSelectable(false);
    refresh();
}

void ModelRow::setSelectable(bool selectable)
{
    selectable_ = selectable;
    mark_->setVisible(selectable);
    setCursor(selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ModelRow::setSelected(bool selected)
{
    selected_ = selected;
    static_cast<SelectionMark*>(mark_)->setSelected(selected);
    update();
}

QString ModelRow::badgeText() const
{
    return badge_->isVisibleTo(this) ? static_cast<Pill*>(badge_)->text() : QString();
}

bool ModelRow::isBadgeHighlighted() const
{
    return static_cast<Pill*>(badge_)->isHighlighted();
}

QString ModelRow::selectionSymbol() const
{
    return selectable_ ? static_cast<SelectionMark*>(mark_)->symbol() : QString();
}

QString ModelRow::progressLine() const
{
    return progressText_->text();
}

QString ModelRow::failureLine() const
{
    return failure_->text();
}

bool ModelRow::showsProgress() const
{
    return progressColumn_->isVisibleTo(this);
}

bool ModelRow::showsFailure() const
{
    return failure_->isVisibleTo(this);
}

void ModelRow::refresh()
{
    const ModelStatus status = store_.statusOf(model_.id);
    const Kind kind = status.kind;
    pause_->setVisible(kind == Kind::downloading);
    stop_->setVisible(kind == Kind::downloading || kind == Kind::paused);
    resume_->setVisible(kind == Kind::paused);
    downloaded_->setVisible(kind == Kind::ready);
    delete_->setVisible(kind == Kind::ready);
    download_->setVisible(kind == Kind::notDownloaded || kind == Kind::failed);

    progressColumn_->setVisible(kind == Kind::downloading || kind == Kind::paused);
    progress_->setValue(status.fraction());
    progressText_->setText(status.progressText().value_or(QString()));
    failure_->setVisible(kind == Kind::failed);
    failure_->setText(
        kind == Kind::failed ? QStringLiteral("Download failed: ") + status.message : QString());
}

void ModelRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    painter.fillPath(shape, selected_ ? kColor(Token::mutedFill, 0.6) : kColor(Token::cardFill));
    painter.setPen(QPen(selected_ ? kColor(Token::textPrimary, 0.5) : kColor(Token::border), 1));
    painter.drawPath(shape);
}

void ModelRow::mousePressEvent(QMouseEvent* event)
{
    // Taken, so that the release comes here too.
    event->accept();
}

void ModelRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && selectable_) {
        emit selectRequested();
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace tavelo
