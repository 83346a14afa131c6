#include "home/views/HomeView.h"

#include "core/Fonts.h"
#include "home/HomeModel.h"
#include "home/views/LibraryPanel.h"
#include "home/views/SetupPanel.h"
#include "home/views/WindowPicker.h"
#include "kit/KButton.h"
#include "kit/KSeparator.h"
#include "kit/KText.h"
#include "kit/TaveloMark.h"
#include "kit/ThemeSwitch.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavelo {

namespace {

// The 1-point rule between the two columns.
class Divider : public QWidget {
public:
    Divider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kColor(Token::border)); }
};

} // namespace

HomeView::HomeView(HomeModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , models_(new KButton(QStringLiteral("cpu"), QStringLiteral("AI models"),
          { KButtonStyle::Variant::ghost, KButtonStyle::Size::small }))
    , feedback_(new KButton(QStringLiteral("bubble.left"), QStringLiteral("Feedback"),
          { KButtonStyle::Variant::ghost, KButtonStyle::Size::small }))
    , theme_(new ThemeSwitch)
    , setupScroll_(new QScrollArea)
    , setup_(new SetupPanel(model))
    , divider_(new Divider)
    , libraryColumn_(new QWidget)
    , progressSlot_(new QWidget)
    , library_(new LibraryPanel(model))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 14, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(new TaveloMark(22), 0, Qt::AlignVCenter);
    headerRow->addWidget(new KText(QStringLiteral("Tavelo"), uiFont(13, QFont::DemiBold), Token::textPrimary),
        0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    headerRow->addWidget(models_, 0, Qt::AlignVCenter);
    headerRow->addWidget(feedback_, 0, Qt::AlignVCenter);
    headerRow->addWidget(theme_, 0, Qt::AlignVCenter);
    column->addWidget(header);
    column->addWidget(new KSeparator);

    auto* main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    setupScroll_->setWidget(setup_);
    setupScroll_->setWidgetResizable(true);
    setupScroll_->setFixedWidth(kSetupWidth);
    setupScroll_->setFrameShape(QFrame::NoFrame);
    setupScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setupScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setupScroll_->viewport()->setAutoFillBackground(false);
    setup_->setAutoFillBackground(false);
    main->addWidget(setupScroll_);
    main->addWidget(divider_);
    auto* library = new QVBoxLayout(libraryColumn_);
    library->setContentsMargins(0, 0, 0, 0);
    library->setSpacing(0);
    // The progress card is placed here with its own 20-point inset; the slot takes no room while
    // it is empty.
    auto* slotLayout = new QVBoxLayout(progressSlot_);
    slotLayout->setContentsMargins(20, 20, 20, 0);
    progressSlot_->hide();
    library->addWidget(progressSlot_);
    library->addWidget(library_, 1);
    main->addWidget(libraryColumn_, 1);
    column->addLayout(main, 1);

    connect(models_, &KButton::clicked, &model_, [this] { model_.setShowModels(true); });
    connect(feedback_, &KButton::clicked, &model_, [this] { model_.setShowFeedback(true); });
    connect(&model_, &HomeModel::windowChoicesChanged, this, &HomeView::syncWindowPicker);
    syncWindowPicker();
}

HomeView::~HomeView()
{
    delete picker_;
}

void HomeView::setProgressCard(QWidget* card)
{
    if (progressCard_) progressCard_->removeEventFilter(this);
    progressCard_ = card;
    progressSlot_->layout()->addWidget(card);
    card->installEventFilter(this);
    progressSlot_->setVisible(!card->isHidden());
}

bool HomeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == progressCard_
        && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        progressSlot_->setVisible(event->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, event);
}

WindowPicker* HomeView::windowPicker() const
{
    return picker_;
}

void HomeView::syncWindowPicker()
{
    const WindowChoices choices = model_.windowChoices();
    if (choices && !picker_) {
        picker_ = new WindowPicker(model_, *choices, this);
        picker_->open();
    } else if (!choices && picker_) {
        WindowPicker* closing = picker_;
        picker_ = nullptr;
        closing->hide();
        closing->deleteLater();
    }
}

void HomeView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::appBackground));
}

} // namespace tavelo
