#include "kit/KSection.h"

#include "core/Fonts.h"
#include "kit/KText.h"

#include <QVBoxLayout>

namespace tavelo {

KSection::KSection(const QString& title, QWidget* parent)
    : QWidget(parent)
    , title_(new KText(title, uiFont(13, QFont::DemiBold), Token::textPrimary, this))
    , column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    column_->addWidget(title_);
    // Content stays packed under the title when the section is given more height than it needs.
    column_->addStretch();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void KSection::addWidget(QWidget* content)
{
    column_->insertWidget(column_->count() - 1, content);
}

void KSection::addLayout(QLayout* content)
{
    column_->insertLayout(column_->count() - 1, content);
}

} // namespace tavelo
