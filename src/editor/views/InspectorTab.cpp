/*
 * Stacks a tab's sections in one column and funnels its changes to the model through a single
 * settings update.
 */
#include "editor/views/InspectorTab.h"

#include "editor/EditorModel.h"
#include "kit/KSection.h"
#include "kit/KSeparator.h"

#include <QVBoxLayout>

namespace tavelo {

InspectorTab::InspectorTab(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QWidget* InspectorTab::addSection(KSection* section)
{
    // The first section has nothing above it to be separated from, so it goes in bare and is
    // itself the widget to hide.
    if (column_->count() == 0) {
        column_->addWidget(section);
        return section;
    }
    auto* block = new QWidget(this);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(18);
    layout->addWidget(new KSeparator(block));
    layout->addSpacing(18);
    layout->addWidget(section);
    column_->addWidget(block);
    return block;
}

void InspectorTab::edit(const std::function<void(EditSettings&)>& change)
{
    // `change` works on a local copy, so it must not keep the reference after it returns.
    EditSettings settings = model_.settings();
    change(settings);
    model_.setSettings(settings);
}

} // namespace tavelo
