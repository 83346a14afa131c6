#include "app/views/SimpleEditorView.h"

#include "app/AppModel.h"
#include "core/Fonts.h"
#include "editor/EditorModel.h"
#include "editor/PreviewPlayer.h"
#include "kit/KButton.h"
#include "kit/KText.h"
#include "kit/Tokens.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tavelo {

namespace {

using Variant = KButtonStyle::Variant;
using Size = KButtonStyle::Size;

constexpr int kInset = 24;
constexpr int kFooterHeight = 40;

KButton* iconButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new KButton(symbol, QString(), { Variant::ghost, Size::icon }, parent);
    button->setToolTip(tip);
    return button;
}

} // namespace

SimpleEditorView::SimpleEditorView(AppModel& app, EditorModel& editor, QWidget* parent)
    : QWidget(parent)
    , app_(app)
    , editor_(&editor)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 16, 0);
    row->setSpacing(6);
    back_ = new KButton(
        QStringLiteral("chevron.left"), QStringLiteral("Library"), { Variant::ghost, Size::small }, header);
    connect(back_, &KButton::clicked, &app_, &AppModel::closeEditor);
    row->addWidget(back_);
    row->addSpacing(8);
    title_ = new KText(QFileInfo(editor.project().folder).fileName(), uiFont(13, QFont::DemiBold),
        Token::textPrimary, header);
    row->addWidget(title_, 1);
    undo_ = iconButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo"), header);
    redo_ = iconButton(QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo"), header);
    play_ = iconButton(QStringLiteral("play.fill"), QStringLiteral("Play"), header);
    // Ctrl+Z and Ctrl+Shift+Z belong to the Edit menu: these buttons take no
    // keys.
    for (KButton* button : { undo_, redo_, play_ }) {
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
    }
    connect(undo_, &KButton::clicked, &editor, &EditorModel::undo);
    connect(redo_, &KButton::clicked, &editor, &EditorModel::redo);
    connect(play_, &KButton::clicked, &editor, &EditorModel::togglePlay);
    column->addWidget(header);
    column->addStretch(1);

    message_ = new KText(QString(), uiFont(12), Token::textMuted, this);
    message_->setFixedHeight(kFooterHeight);
    message_->setContentsMargins(kInset, 0, kInset, 0);
    column->addWidget(message_);

    connect(&editor, &EditorModel::canUndoChanged, this, &SimpleEditorView::refresh);
    connect(&editor, &EditorModel::canRedoChanged, this, &SimpleEditorView::refresh);
    connect(&editor, &EditorModel::isPlayingChanged, this, &SimpleEditorView::refresh);
    connect(&editor, &EditorModel::isReadyChanged, this, &SimpleEditorView::refresh);
    connect(&editor, &EditorModel::messageChanged, this, &SimpleEditorView::refresh);
    connect(&editor.player(), &PreviewPlayer::frameReady, this, [this] { update(previewArea()); });
    refresh();
}

QRect SimpleEditorView::previewArea() const
{
    return rect().adjusted(kInset, kHeaderHeight + 8, -kInset, -kFooterHeight);
}

void SimpleEditorView::refresh()
{
    if (!editor_) return;
    undo_->setEnabled(editor_->canUndo());
    redo_->setEnabled(editor_->canRedo());
    play_->setEnabled(editor_->isReady());
    play_->setSymbol(editor_->isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    play_->setToolTip(editor_->isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    message_->setText(editor_->isReady() ? editor_->message() : QStringLiteral("Opening…"));
    update();
}

void SimpleEditorView::resizeEvent(QResizeEvent*)
{
    if (editor_) editor_->player().setViewSize(previewArea().size() * devicePixelRatioF());
}

void SimpleEditorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), kColor(Token::appBackground));
    painter.fillRect(QRectF(0, kHeaderHeight - 1, width(), 1), kColor(Token::border));

    const QRectF area = previewArea();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kColor(Token::canvas));
    painter.drawRoundedRect(area, 12, 12);
    if (!editor_) return;
    const QImage frame = editor_->player().latestFrame();
    if (frame.isNull()) return;
    QSizeF fitted = frame.size();
    fitted.scale(area.size() - QSizeF(32, 32), Qt::KeepAspectRatio);
    const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.drawImage(target, frame);
}

} // namespace tavelo
