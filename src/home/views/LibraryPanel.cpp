#include "home/views/LibraryPanel.h"

#include "core/Fonts.h"
#include "core/RevealFile.h"
#include "home/HomeModel.h"
#include "home/LibraryPanelModel.h"
#include "home/views/RecordingCard.h"
#include "home/views/Surfaces.h"
#include "kit/KButton.h"
#include "kit/KSegmented.h"
#include "kit/KText.h"
#include "kit/Shapes.h"
#include "kit/Symbols.h"
#include "kit/TabularDigits.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace tavelo {

namespace {

constexpr int kSideInset = 28;
constexpr int kGroupSpacing = 26;
constexpr int kTitleGap = 12;

QFont chipFont()
{
    return uiFont(11, QFont::DemiBold);
}

QFont groupTitleFont()
{
    QFont font = uiFont(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

} // namespace

CountChip::CountChip(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountChip::setCount(std::size_t count)
{
    text_ = QString::number(count);
    updateGeometry();
    update();
}

QSize CountChip::sizeHint() const
{
    return { int(std::ceil(tabularTextWidth(chipFont(), text_) + 14)),
        int(std::ceil(QFontMetricsF(chipFont()).height() + 4)) };
}

void CountChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsulePath(QRectF(rect())), kColor(Token::mutedFill));
    painter.setFont(chipFont());
    painter.setPen(kColor(Token::textMuted));
    drawTabularText(painter, QRectF(rect()), Qt::AlignCenter, text_);
}

SearchField::SearchField(QWidget* parent)
    : QWidget(parent)
    , edit_(new QLineEdit(this))
{
    setFixedHeight(32);
    setMaximumWidth(280);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit_->setFrame(false);
    edit_->setPlaceholderText(QStringLiteral("Search recordings"));
    edit_->setFont(uiFont(13));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    edit_->setPalette(palette);
    edit_->setAccessibleName(QStringLiteral("Search recordings"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10 + int(symbolSide(11)) + 7, 0, 10, 0);
    row->addWidget(edit_);
    setFocusProxy(edit_);
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSurface(painter, QRectF(rect()), 8, kColor(Token::appBackground),
        kColor(edit_->hasFocus() ? Token::strongBorder : Token::inputBorder));
    const qreal side = symbolSide(11);
    paintSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(10, (height() - side) / 2, side, side),
        kColor(Token::textMuted));
}

EmptyLibrary::EmptyLibrary(HomeModel& model, QWidget* parent)
    : QWidget(parent)
    , autoDemo_(new KButton(QStringLiteral("wand.and.stars"), QStringLiteral("Auto demo from a link"),
          { KButtonStyle::Variant::primary, KButtonStyle::Size::small }))
    , record_(new KButton(QStringLiteral("record.circle"), QStringLiteral("Record"),
          { KButtonStyle::Variant::outline, KButtonStyle::Size::small }))
{
    // The tile.
    class Tile : public QWidget {
    public:
        Tile() { setFixedSize(64, 64); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(continuousRoundedRect(QRectF(rect()), 16), kColor(Token::mutedFill));
            const qreal side = symbolSide(24);
            paintSymbol(painter, QStringLiteral("play.rectangle.on.rectangle"),
                QRectF((width() - side) / 2, (height() - side) / 2, side, side), kColor(Token::textMuted),
                QFont::Light);
        }
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 60);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new Tile, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(new KText(QStringLiteral("Your demos will live here"), uiFont(15, QFont::DemiBold),
                         Token::textPrimary),
        0, Qt::AlignHCenter);
    auto* line
        = new KText(QStringLiteral("Record your screen, or let Tavelo make a narrated demo from a link."),
            uiFont(13), Token::textMuted);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    line->setFixedSize(300, line->heightForWidth(300));
    texts->addWidget(line, 0, Qt::AlignHCenter);
    column->addLayout(texts);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(autoDemo_);
    buttons->addWidget(record_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    connect(autoDemo_, &KButton::clicked, &model, [&model] { model.setShowAutoDemo(true); });
    connect(record_, &KButton::clicked, &model, [&model] { model.record(); });
}

LibraryGrid::LibraryGrid(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void LibraryGrid::setGroups(std::vector<Group> groups)
{
    groups_ = std::move(groups);
    for (const Group& group : groups_) {
        for (RecordingCard* card : group.cards) {
            card->setParent(this);
            card->show();
        }
    }
    updateGeometry();
    arrange(width(), true);
    update();
}

int LibraryGrid::columnCount(int width)
{
    return std::max(1, (width + kSpacing) / (kMinColumn + kSpacing));
}

qreal LibraryGrid::columnWidth(int width)
{
    const int columns = columnCount(width);
    return std::min<qreal>(kMaxColumn, qreal(width - kSpacing * (columns - 1)) / columns);
}

int LibraryGrid::arrange(int width, bool place) const
{
    const int columns = columnCount(width);
    const qreal column = columnWidth(width);
    const int cardWidth = int(std::floor(column));
    const int cardHeight = RecordingCard::heightForCardWidth(cardWidth);
    const int titleHeight = int(std::ceil(QFontMetricsF(groupTitleFont()).height()));
    qreal y = 0;
    bool first = true;
    for (const Group& group : groups_) {
        if (!first) y += kGroupSpacing;
        first = false;
        y += titleHeight + kTitleGap;
        const int rows = int((group.cards.size() + columns - 1) / columns);
        for (std::size_t i = 0; i < group.cards.size(); ++i) {
            const int row = int(i) / columns;
            const int col = int(i) % columns;
            if (place) {
                // The card's lift room sits above its cell.
                group.cards[i]->setGeometry(int(std::round(col * (column + kSpacing))),
                    int(std::round(
                        y + row * (cardHeight - RecordingCard::kLift + kSpacing) - RecordingCard::kLift)),
                    cardWidth, cardHeight);
            }
        }
        y += rows * (cardHeight - RecordingCard::kLift) + std::max(0, rows - 1) * kSpacing;
    }
    return int(std::ceil(y + RecordingCard::kLift));
}

int LibraryGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize LibraryGrid::sizeHint() const
{
    return { 640, heightForWidth(640) };
}

void LibraryGrid::resizeEvent(QResizeEvent* event)
{
    arrange(width(), true);
    QWidget::resizeEvent(event);
}

void LibraryGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Group titles above their cards.
    painter.setFont(groupTitleFont());
    painter.setPen(kColor(Token::textMuted));
    const QFontMetricsF metrics(groupTitleFont());
    for (const Group& group : groups_) {
        if (group.cards.empty()) continue;
        const qreal top = group.cards.front()->y() + RecordingCard::kLift - kTitleGap - metrics.height();
        painter.drawText(QPointF(0, top + metrics.ascent()), group.title.toUpper());
    }
}

LibraryPanel::LibraryPanel(HomeModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , listing_(new LibraryPanelModel(model, this))
    , count_(new CountChip)
    , showInFiles_(new KButton(QStringLiteral("folder"), QStringLiteral("Show in Files"),
          { KButtonStyle::Variant::ghost, KButtonStyle::Size::small }))
    , controls_(new QWidget)
    , search_(new SearchField)
    , filter_(new KSegmented)
    , body_(new QStackedLayout)
    , empty_(new EmptyLibrary(model))
    , noMatch_(new KText(QString(), uiFont(13), Token::textMuted))
    , scroll_(new QScrollArea)
    , grid_(new LibraryGrid)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(kSideInset, 26, kSideInset, 18);
    header->setSpacing(14);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new KText(QStringLiteral("Library"), uiFont(20, QFont::DemiBold), Token::textPrimary),
        0, Qt::AlignBaseline);
    titleRow->addWidget(count_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    titleRow->addWidget(showInFiles_, 0, Qt::AlignVCenter);
    header->addLayout(titleRow);
    auto* controls = new QHBoxLayout(controls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    controls->addWidget(search_, 1);
    QList<KOption> filters;
    for (LibraryFilter filter : allLibraryFilters())
        filters.append({ QVariant::fromValue(int(filter)), rawValue(filter) });
    filter_->setOptions(filters);
    filter_->setSelection(QVariant::fromValue(int(LibraryFilter::all)));
    filter_->setFixedWidth(300);
    controls->addWidget(filter_, 0, Qt::AlignVCenter);
    controls->addStretch(0);
    header->addWidget(controls_);
    column->addLayout(header);

    // The grid in its scroll area, padded 28 at the sides and the bottom.
    auto* scrolled = new QWidget;
    auto* gridLayout = new QVBoxLayout(scrolled);
    gridLayout->setContentsMargins(kSideInset, 0, kSideInset, kSideInset);
    gridLayout->addWidget(grid_);
    gridLayout->addStretch(1);
    scroll_->setWidget(scrolled);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scrolled->setAutoFillBackground(false);
    noMatch_->setAlignment(Qt::AlignCenter);
    body_->addWidget(empty_);
    body_->addWidget(noMatch_);
    body_->addWidget(scroll_);
    column->addLayout(body_, 1);

    connect(showInFiles_, &KButton::clicked, this, [this] {
        // The folder exists once a recording was made; before that nothing opens, as expected.
        QDesktopServices::openUrl(QUrl::fromLocalFile(model_.libraryFolder()));
    });
    connect(search_->edit(), &QLineEdit::textEdited, listing_, &LibraryPanelModel::setQuery);
    connect(filter_, &KSegmented::selectionChanged, listing_,
        [this](const QVariant& value) { listing_->setFilter(LibraryFilter(value.toInt())); });
    connect(listing_, &LibraryPanelModel::changed, this, &LibraryPanel::refresh);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LibraryPanel::releaseFarPictures);
    refresh();
}

void LibraryPanel::releaseFarPictures()
{
    // Pictures within this many screens of the view stay, so that scrolling back shows them at once.
    constexpr int kKeptScreens = 2;
    const int view = scroll_->viewport()->height();
    const int top = scroll_->verticalScrollBar()->value() - kKeptScreens * view;
    const int bottom = scroll_->verticalScrollBar()->value() + (1 + kKeptScreens) * view;
    for (RecordingCard* card : std::as_const(cards_)) {
        const int y = card->mapTo(scroll_->widget(), QPoint()).y();
        if (y + card->height() < top || y > bottom) card->releasePicture();
    }
}

LibraryBody LibraryPanel::body() const
{
    return listing_->body();
}

void LibraryPanel::refresh()
{
    count_->setCount(listing_->recordingCount());
    controls_->setVisible(listing_->recordingCount() > 0);

    QHash<QString, RecordingCard*> kept;
    std::vector<LibraryGrid::Group> groups;
    for (const LibraryGroup& group : listing_->groups()) {
        LibraryGrid::Group shown { group.title, {} };
        for (const Project& project : group.projects) {
            RecordingCard* card = cards_.take(project.folder);
            if (card) {
                card->setProject(project);
            } else {
                card = new RecordingCard(model_, project, grid_);
            }
            kept.insert(project.folder, card);
            shown.cards.push_back(card);
        }
        groups.push_back(std::move(shown));
    }
    grid_->setGroups(std::move(groups));
    // Cards no longer listed go, with their pictures.
    qDeleteAll(cards_);
    cards_ = std::move(kept);

    switch (listing_->body()) {
    case LibraryBody::emptyLibrary:
        body_->setCurrentWidget(empty_);
        break;
    case LibraryBody::noMatch:
        noMatch_->setText(listing_->noMatch());
        body_->setCurrentWidget(noMatch_);
        break;
    case LibraryBody::groups:
        body_->setCurrentWidget(scroll_);
        break;
    }
}

void LibraryPanel::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::canvas, 0.55));
}

} // namespace tavelo
