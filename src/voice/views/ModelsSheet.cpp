#include "voice/views/ModelsSheet.h"

#include "core/Fonts.h"
#include "kit/KButton.h"
#include "kit/KHint.h"
#include "kit/KSeparator.h"
#include "kit/KText.h"
#include "kit/Tokens.h"
#include "voice/ModelCatalog.h"
#include "voice/ModelStore.h"
#include "voice/views/ModelRow.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavelo {

namespace {

using Variant = KButtonStyle::Variant;
using Size = KButtonStyle::Size;

} // namespace

QString ModelsSheet::modelsPlaceText(const QString& modelsRoot, const QString& homeFolder)
{
    QString root = QDir::cleanPath(modelsRoot);
    const QString home = QDir::cleanPath(homeFolder);
    if (root == home || root.startsWith(home + '/')) root = QStringLiteral("~") + root.mid(home.size());
    const QString tail = QStringLiteral("/Tavelo/Models");
    if (root.endsWith(tail)) return root.chopped(tail.size()) + QStringLiteral(" › Tavelo › Models");
    return root;
}

ModelsSheet::ModelsSheet(ModelStore& store, QWidget* parent)
    : QDialog(parent)
    , store_(store)
{
    setWindowTitle(QStringLiteral("Free AI models"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(580, 600);
    memoryLine_
        = QStringLiteral("They run on this computer, so auto demos are free, private and work offline. "
                         "This computer has %1 GB of memory.")
              .arg(store.memoryGB());
    storageHint_
        = QStringLiteral("Pick a downloaded model to use it for auto demos. All are Qwen3.5 models from "
                         "Alibaba’s Qwen team, released under the Apache 2.0 licence, in the GGUF form "
                         "that llama.cpp runs, converted by Unsloth. Models are kept in %1.")
              .arg(modelsPlaceText(store.folders().modelsRoot(), QDir::homePath()));

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(
        new KText(QStringLiteral("Free AI models"), uiFont(16, QFont::DemiBold), Token::textPrimary, this));
    auto* memory = new KText(memoryLine_, uiFont(13), Token::textMuted, this);
    memory->setWordWrap(true);
    titles->addWidget(memory);
    header->addLayout(titles, 1);
    close_ = new KButton(QStringLiteral("xmark"), QString(), { Variant::ghost, Size::icon }, this);
    close_->setSymbolFont(10, QFont::DemiBold);
    connect(close_, &KButton::clicked, this, &QDialog::reject);
    header->addWidget(close_, 0, Qt::AlignTop);
    sheet->addLayout(header);
    sheet->addWidget(new KSeparator(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    for (const LocalModelEntry& model : modelCatalog()) {
        auto* row = new ModelRow(model, store, content);
        connect(row, &ModelRow::selectRequested, this, [this, id = model.id] { store_.setSelectedID(id); });
        rows_.append(row);
        column->addWidget(row);
    }
    column->addSpacing(6);
    column->addWidget(new KHint(storageHint_, content));
    column->addSpacing(8);
    column->addWidget(new KSeparator(content));
    column->addSpacing(8);
    column->addWidget(
        new KText(QStringLiteral("Other options"), uiFont(13, QFont::DemiBold), Token::textPrimary, content));
    column->addWidget(
        new KHint(QStringLiteral("Already use Ollama? Pick it in the auto demo’s AI options to use your "
                                 "Ollama models. You can also use Claude or any OpenAI-compatible API "
                                 "with your own key."),
            content));
    column->addStretch();
    scroll->setWidget(content);
    sheet->addWidget(scroll, 1);

    connect(&store_, &ModelStore::statusChanged, this, &ModelsSheet::refreshSelection);
    connect(&store_, &ModelStore::selectedIDChanged, this, &ModelsSheet::refreshSelection);
    refreshSelection();
}

QString ModelsSheet::memoryLine() const
{
    return memoryLine_;
}

QString ModelsSheet::storageHint() const
{
    return storageHint_;
}

void ModelsSheet::refreshSelection()
{
    const QString active = store_.activeModel().id;
    for (ModelRow* row : rows_) {
        const bool ready = store_.isReady(row->model().id);
        row->setSelectable(ready);
        row->setSelected(ready && row->model().id == active);
    }
}

void ModelsSheet::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::appBackground));
}

} // namespace tavelo
