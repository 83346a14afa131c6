/*
 * Shows one of three settings tabs under a segmented bar. All the tabs are built at once and stay
 * alive in one scrolled column, and switching only changes which of them is visible. Both a click
 * on the bar and a call from code go through setTab(), which keeps the bar, the stored tab and the
 * visible page in agreement.
 */
#include "editor/views/InspectorView.h"

#include "editor/EditorModel.h"
#include "editor/views/CaptionsTab.h"
#include "editor/views/LookTab.h"
#include "editor/views/PresenterTab.h"
#include "kit/KSegmented.h"
#include "kit/KSeparator.h"
#include "kit/Tokens.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavelo {

InspectorView::InspectorView(EditorModel& model, QWidget* parent)
    : QWidget(parent)
{
    QList<KOption> tabs;
    for (Tab tab : { Tab::look, Tab::presenter, Tab::captions })
        tabs.append({ int(tab), tabLabel(tab) });
    tabBar_ = new KSegmented(tabs, this);
    // Selected before the connection is made, so this cannot lead to setTab() while the three
    // pages do not exist yet.
    tabBar_->setSelection(int(tab_));
    tabBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(tabBar_, &KSegmented::selectionChanged, this,
        [this](const QVariant& value) { setTab(Tab(value.toInt())); });

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 18, 16, 18);
    column->setSpacing(0);
    look_ = new LookTab(model, content);
    presenter_ = new PresenterTab(model, content);
    captions_ = new CaptionsTab(model, content);
    column->addWidget(look_);
    column->addWidget(presenter_);
    column->addWidget(captions_);
    // Takes up the spare height, so a short tab stays at the top and is not stretched.
    column->addStretch(1);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hiding the bar does not stop the scrolling: the wheel still moves a tab that is taller than
    // the panel.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the content follow the viewport's width, which the tabs need to fill the panel.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(content);
    // The panel's own fill shows through (setWidget gave the content a background of its own).
    content->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QVBoxLayout;
    bar->setContentsMargins(14, 14, 14, 14);
    bar->addWidget(tabBar_);
    layout->addLayout(bar);
    layout->addWidget(new KSeparator(this));
    layout->addWidget(scroll_, 1);

    // Must come after the pages are created, since it shows one and hides the others.
    setTab(Tab::look);
}

QString InspectorView::tabLabel(Tab tab)
{
    switch (tab) {
    case Tab::look:
        return tr("Look");
    case Tab::presenter:
        return tr("Presenter");
    case Tab::captions:
        return tr("Captions");
    }
    return {};
}

void InspectorView::setTab(Tab tab)
{
    tab_ = tab;
    tabBar_->setSelection(int(tab));
    look_->setVisible(tab == Tab::look);
    presenter_->setVisible(tab == Tab::presenter);
    captions_->setVisible(tab == Tab::captions);
}

void InspectorView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::appBackground));
}

} // namespace tavelo
