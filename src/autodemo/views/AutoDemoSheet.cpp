#include "autodemo/views/AutoDemoSheet.h"

#include "autodemo/AutoDemoForm.h"
#include "autodemo/AutoDemoSheetModel.h"
#include "autodemo/views/SheetParts.h"
#include "automation/PlannerSettings.h"
#include "core/Fonts.h"
#include "home/views/BusySpinner.h"
#include "home/views/RoundedFrame.h"
#include "kit/KButton.h"
#include "kit/KGradientSwatch.h"
#include "kit/KHint.h"
#include "kit/KProgress.h"
#include "kit/KSection.h"
#include "kit/KSelect.h"
#include "kit/KSlider.h"
#include "kit/KText.h"
#include "kit/Symbols.h"
#include "kit/Tokens.h"
#include "project/GradientPreset.h"
#include "voice/ModelStore.h"
#include "voice/views/ModelRow.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavelo {

namespace {

using Variant = KButtonStyle::Variant;
using Size = KButtonStyle::Size;

QList<KOption> kitOptions(const QList<AutoDemoSheetModel::Option>& options)
{
    QList<KOption> kit;
    for (const AutoDemoSheetModel::Option& option : options)
        kit.append({ option.value, option.label });
    return kit;
}

void setOptionsIfChanged(KSelect* select, const QList<KOption>& options)
{
    const QList<KOption> shown = select->options();
    bool same = shown.size() == options.size();
    for (qsizetype i = 0; same && i < options.size(); ++i)
        same = shown[i].value == options[i].value && shown[i].label == options[i].label;
    if (!same) select->setOptions(options);
}

// Field texts follow the model only where they differ, so the caret stays where the user is typing.
void showText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text) edit->setText(text);
}

void showText(QPlainTextEdit* edit, const QString& text)
{
    if (edit->toPlainText() != text) {
        const QSignalBlocker blocker(edit);
        edit->setPlainText(text);
        // The placeholder follows the text, which the blocked signal would have told it.
        if (auto* frame = qobject_cast<RoundedFrame*>(edit->parentWidget()))
            frame->setPlaceholderVisible(text.isEmpty());
    }
}

QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

QString DialogNotesFilePicker::pickNotesFile(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Add notes"), QString(),
        QStringLiteral("Markdown or text (*.md *.markdown *.txt);;All files (*)"));
}

AutoDemoSheet::AutoDemoSheet(
    std::unique_ptr<AutoDemoSheetModel> model, NotesFilePicker* picker, QWidget* parent)
    : QDialog(parent)
    , model_(std::move(model))
    , picker_(picker)
{
    if (!picker_) {
        ownPicker_ = std::make_unique<DialogNotesFilePicker>();
        picker_ = ownPicker_.get();
    }
    setWindowTitle(QStringLiteral("Auto demo"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSheetWidth, kSheetHeight);

    auto* sheet = column(this, 0);
    sheet->addWidget(makeHeader());

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* formColumn = new QVBoxLayout(content);
    formColumn->setContentsMargins(20, 20, 20, 20);
    formColumn->setSpacing(24);
    formColumn->addWidget(makeLinkSection(content));
    formColumn->addWidget(makeGoalSection(content));
    formColumn->addWidget(makeNotesSection(content));
    formColumn->addWidget(makeProviderSection(content));
    optionsHeader_ = new OptionsHeader(content);
    connect(optionsHeader_, &OptionsHeader::clicked, model_.get(), &AutoDemoSheetModel::toggleOptions);
    formColumn->addWidget(optionsHeader_);
    formColumn->addWidget(makeOptionsSection(content));
    options_->hide();
    optionsFold_ = new Fold(options_);
    formColumn->addStretch();
    scroll_->setWidget(content);
    sheet->addWidget(scroll_, 1);
    sheet->addWidget(makeFooter());

    connect(model_.get(), &AutoDemoSheetModel::changed, this, &AutoDemoSheet::refresh);
    connect(model_.get(), &AutoDemoSheetModel::dismissRequested, this, &QDialog::accept);
    connect(model_.get(), &AutoDemoSheetModel::keyringAnswered, this, &AutoDemoSheet::takeBackKeyboard);
    refresh();
    // The window would hand the keyboard to its first button, the close button in the header.
    url_->setFocus();
}

AutoDemoSheet::~AutoDemoSheet()
{
    // The widgets go first: none may call into the model once it is gone.
    model_->disconnect(this);
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QWidget* AutoDemoSheet::makeHeader()
{
    auto* header = new QWidget(this);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(
        new KText(QStringLiteral("Auto demo"), uiFont(16, QFont::DemiBold), Token::textPrimary, header));
    auto* line
        = new KText(QStringLiteral("Paste a link and say what to do. Tavelo clicks through it, narrates "
                                   "every step and records a tutorial."),
            uiFont(13), Token::textMuted, header);
    line->setWordWrap(true);
    titles->addWidget(line);
    layout->addLayout(titles, 1);
    close_ = new KButton(QStringLiteral("xmark"), QString(), { Variant::ghost, Size::icon }, header);
    close_->setSymbolFont(10, QFont::DemiBold);
    close_->setToolTip(QStringLiteral("Close"));
    connect(close_, &KButton::clicked, this, &QDialog::reject);
    layout->addWidget(close_, 0, Qt::AlignTop);
    return header;
}

QWidget* AutoDemoSheet::makeLinkSection(QWidget* parent)
{
    auto* section = new KSection(QStringLiteral("Link"), parent);
    const SheetField field = makeSheetField(QStringLiteral("https://app.yourproduct.com"), false, section);
    url_ = field.edit;
    connect(url_, &QLineEdit::textEdited, model_.get(), &AutoDemoSheetModel::setUrl);
    section->addWidget(field.frame);
    auto* hintRow = row(6);
    hintRow->addWidget(
        new KHint(
            QStringLiteral("Needs a login? Sign in once in Tavelo’s browser; it remembers you."), section),
        1);
    signIn_ = new KButton(QStringLiteral("Sign in first"), { Variant::outline, Size::small }, section);
    connect(signIn_, &KButton::clicked, model_.get(), &AutoDemoSheetModel::signInFirst);
    hintRow->addWidget(signIn_, 0, Qt::AlignVCenter);
    section->addLayout(hintRow);
    return section;
}

QWidget* AutoDemoSheet::makeGoalSection(QWidget* parent)
{
    auto* section = new KSection(QStringLiteral("What should it do?"), parent);
    const SheetEditor editor
        = makeSheetEditor(QStringLiteral("Leave empty for a full tour of the site"), 60, section);
    goalFrame_ = editor.frame;
    goal_ = editor.edit;
    connect(goal_, &QPlainTextEdit::textChanged, this, [this] { model_->setGoal(goal_->toPlainText()); });
    section->addWidget(editor.frame);
    auto* chips = row(6);
    for (int i = 0; i < autoDemoExamples().size(); ++i) {
        auto* chip = new ExampleChip(autoDemoExamples().at(i), section);
        connect(chip, &ExampleChip::clicked, this, [this, i] { model_->chooseExample(i); });
        chips_.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch();
    section->addLayout(chips);
    return section;
}

QWidget* AutoDemoSheet::makeNotesSection(QWidget* parent)
{
    auto* section = new KSection(QStringLiteral("About your product and instructions (optional)"), parent);
    const SheetEditor editor
        = makeSheetEditor(QStringLiteral("What the product is, who it’s for, and exact steps "
                                         "with button names. The more precise, the better "
                                         "the tutorial."),
            96, section);
    notes_ = editor.edit;
    connect(
        notes_, &QPlainTextEdit::textChanged, this, [this] { model_->setContext(notes_->toPlainText()); });
    section->addWidget(editor.frame);

    auto* actions = row(8);
    import_ = new KButton(QStringLiteral("doc.text"), QStringLiteral("Add .md or .txt"),
        { Variant::outline, Size::small }, section);
    connect(import_, &KButton::clicked, this, &AutoDemoSheet::pickNotesFile);
    actions->addWidget(import_);
    notesFile_ = new KText(QString(), uiFont(11), Token::textMuted, section);
    actions->addWidget(notesFile_);
    actions->addStretch();
    aiChat_ = new KButton(QStringLiteral("sparkles"), QStringLiteral("Write it with an AI chat"),
        { Variant::ghost, Size::small }, section);
    aiChatMenu_ = new QMenu(this);
    const std::pair<QString, AIChat> chats[] = { { QStringLiteral("ChatGPT"), AIChat::chatGPT },
        { QStringLiteral("Claude"), AIChat::claude }, { QStringLiteral("Gemini"), AIChat::gemini } };
    for (const auto& [label, chat] : chats) {
        connect(aiChatMenu_->addAction(label), &QAction::triggered, model_.get(),
            [this, chat = chat] { model_->openAIChat(chat); });
    }
    connect(aiChat_, &KButton::clicked, this,
        [this] { aiChatMenu_->popup(aiChat_->mapToGlobal(QPoint(0, aiChat_->height() + 4))); });
    actions->addWidget(aiChat_);
    section->addLayout(actions);
    section->addWidget(new KHint(
        QStringLiteral("Opens your AI chat with a ready-made prompt for this link. Paste its answer here."),
        section));
    return section;
}

QWidget* AutoDemoSheet::makeProviderSection(QWidget* parent)
{
    auto* section = new KSection(QStringLiteral("AI"), parent);
    ModelStore& store = model_->store();
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    for (const LocalModelEntry& entry : store.catalog()) {
        auto* modelRow = new ModelRow(entry, store, section);
        modelRow->setSelectable(true);
        connect(modelRow, &ModelRow::selectRequested, model_.get(),
            [this, id = entry.id] { model_->selectLocalModel(id); });
        localRows_.append(modelRow);
        rows->addWidget(modelRow);
    }
    section->addLayout(rows);

    auto* orUse = new KText(QStringLiteral("Or use"), uiFont(11, QFont::Medium), Token::textMuted, section);
    orUse->setContentsMargins(0, 4, 0, 0);
    section->addWidget(orUse);
    auto* cards = row(8);
    const std::tuple<QString, QString, AIProvider> providers[]
        = { { QStringLiteral("Ollama"), QStringLiteral("Your models, free"), AIProvider::ollama },
              { QStringLiteral("Claude"), QStringLiteral("Your API key"), AIProvider::claude },
              { QStringLiteral("OpenAI-compatible"), QStringLiteral("Your API key"), AIProvider::openai } };
    for (const auto& [title, subtitle, provider] : providers) {
        auto* card = new ProviderCard(title, subtitle, section);
        connect(card, &ProviderCard::clicked, model_.get(),
            [this, provider = provider] { model_->selectProvider(provider); });
        cards_.append(card);
        cards->addWidget(card, 1);
    }
    section->addLayout(cards);

    // Local.
    localDetails_ = new QWidget(section);
    auto* localRow = new QHBoxLayout(localDetails_);
    localRow->setContentsMargins(0, 0, 0, 0);
    localRow->setSpacing(8);
    localHint_ = new KHint(QString(), localDetails_);
    localRow->addWidget(localHint_, 1);
    modelDownload_ = new KButton(QStringLiteral("arrow.down.circle"), QStringLiteral("Download"),
        { Variant::outline, Size::small }, localDetails_);
    connect(modelDownload_, &KButton::clicked, model_.get(), &AutoDemoSheetModel::downloadLocalModel);
    localRow->addWidget(modelDownload_, 0, Qt::AlignVCenter);
    section->addWidget(localDetails_);

    // Ollama, in one of three states.
    ollamaDetails_ = new QWidget(section);
    auto* ollamaColumn = column(ollamaDetails_, 8);
    ollamaList_ = new QWidget(ollamaDetails_);
    auto* listColumn = column(ollamaList_, 8);
    ollamaSelect_ = new KSelect({}, ollamaList_);
    connect(ollamaSelect_, &KSelect::selectionChanged, model_.get(),
        [this](const QVariant& value) { model_->setOllamaModel(value.toString()); });
    listColumn->addWidget(ollamaSelect_);
    listColumn->addWidget(new KHint(
        QStringLiteral("Models that can see screenshots (like qwen3.5 or gemma) follow complex apps better."),
        ollamaList_));
    ollamaColumn->addWidget(ollamaList_);
    ollamaEmpty_ = new KHint(
        QStringLiteral("Ollama has no models yet. In Terminal: ollama pull qwen3.5:9b"), ollamaDetails_);
    ollamaColumn->addWidget(ollamaEmpty_);
    ollamaMissing_ = new QWidget(ollamaDetails_);
    auto* missingRow = new QHBoxLayout(ollamaMissing_);
    missingRow->setContentsMargins(0, 0, 0, 0);
    missingRow->setSpacing(8);
    missingRow->addWidget(
        new KHint(QStringLiteral("Ollama isn’t running. Open Ollama, then check again."), ollamaMissing_), 1);
    checkAgain_
        = new KButton(QStringLiteral("Check again"), { Variant::outline, Size::small }, ollamaMissing_);
    connect(checkAgain_, &KButton::clicked, model_.get(), &AutoDemoSheetModel::checkOllamaAgain);
    missingRow->addWidget(checkAgain_, 0, Qt::AlignVCenter);
    ollamaColumn->addWidget(ollamaMissing_);
    section->addWidget(ollamaDetails_);

    // Claude.
    claudeDetails_ = new QWidget(section);
    auto* claudeColumn = column(claudeDetails_, 8);
    auto* claudeRow = row(8);
    const SheetField claudeKey = makeSheetField(QStringLiteral("sk-ant-…"), true, claudeDetails_);
    claudeKey_ = claudeKey.edit;
    connect(claudeKey_, &QLineEdit::textEdited, model_.get(), &AutoDemoSheetModel::setApiKey);
    connect(claudeKey_, &QLineEdit::editingFinished, model_.get(), &AutoDemoSheetModel::commitApiKey);
    claudeRow->addWidget(claudeKey.frame, 1);
    claudeModel_ = new KSelect(kitOptions(AutoDemoSheetModel::claudeModelOptions()), claudeDetails_);
    claudeModel_->setFixedWidth(200);
    connect(claudeModel_, &KSelect::selectionChanged, model_.get(),
        [this](const QVariant& value) { model_->setModelRaw(value.toString()); });
    claudeRow->addWidget(claudeModel_, 0, Qt::AlignVCenter);
    claudeColumn->addLayout(claudeRow);
    claudeKeyring_
        = new KText(AutoDemoSheetModel::noKeyringText(), uiFont(11), Token::danger, claudeDetails_);
    claudeKeyring_->setWordWrap(true);
    claudeColumn->addWidget(claudeKeyring_);
    claudeColumn->addWidget(
        new KHint(QStringLiteral(
                      "Stored in your keyring and only sent to Anthropic. Billed to your Anthropic account."),
            claudeDetails_));
    section->addWidget(claudeDetails_);

    // OpenAI-compatible.
    openaiDetails_ = new QWidget(section);
    auto* openaiColumn = column(openaiDetails_, 8);
    const SheetField base = makeSheetField(
        QStringLiteral("API address, e.g. ") + PlannerSettings::defaultOpenaiBase(), false, openaiDetails_);
    openaiBase_ = base.edit;
    connect(openaiBase_, &QLineEdit::textEdited, model_.get(), &AutoDemoSheetModel::setOpenaiBase);
    openaiColumn->addWidget(base.frame);
    auto* openaiRow = row(8);
    const SheetField key = makeSheetField(QStringLiteral("API key"), true, openaiDetails_);
    openaiKey_ = key.edit;
    connect(openaiKey_, &QLineEdit::textEdited, model_.get(), &AutoDemoSheetModel::setOpenaiKey);
    connect(openaiKey_, &QLineEdit::editingFinished, model_.get(), &AutoDemoSheetModel::commitOpenaiKey);
    openaiRow->addWidget(key.frame, 1);
    const SheetField modelName = makeSheetField(QStringLiteral("Model name"), false, openaiDetails_);
    openaiModel_ = modelName.edit;
    modelName.frame->setFixedWidth(200);
    connect(openaiModel_, &QLineEdit::textEdited, model_.get(), &AutoDemoSheetModel::setOpenaiModel);
    openaiRow->addWidget(modelName.frame);
    openaiColumn->addLayout(openaiRow);
    openaiKeyring_
        = new KText(AutoDemoSheetModel::noKeyringText(), uiFont(11), Token::danger, openaiDetails_);
    openaiKeyring_->setWordWrap(true);
    openaiColumn->addWidget(openaiKeyring_);
    openaiColumn->addWidget(new KHint(
        QStringLiteral("OpenAI, OpenRouter, Groq, Together or LM Studio. The key stays in your keyring."),
        openaiDetails_));
    section->addWidget(openaiDetails_);
    return section;
}

QWidget* AutoDemoSheet::makeOptionsSection(QWidget* parent)
{
    options_ = new QWidget(parent);
    auto* sections = column(options_, 22);

    // Voice.
    auto* voiceSection = new KSection(QStringLiteral("Voice"), options_);
    auto* voiceRow = row(8);
    voice_ = new KSelect({}, voiceSection);
    connect(voice_, &KSelect::selectionChanged, model_.get(),
        [this](const QVariant& value) { model_->setVoiceID(value.toString()); });
    voiceRow->addWidget(voice_, 1);
    listen_ = new KButton(QStringLiteral("play.fill"), QStringLiteral("Listen"),
        { Variant::outline, Size::small }, voiceSection);
    // The button keeps its width while the spinner stands in for its label.
    listen_->setMinimumWidth(listen_->sizeHint().width());
    listenSpinner_ = new BusySpinner(Token::textPrimary, 12, listen_);
    auto* spinnerPlace = new QHBoxLayout(listen_);
    spinnerPlace->setContentsMargins(0, 0, 0, 0);
    spinnerPlace->addWidget(listenSpinner_, 0, Qt::AlignCenter);
    connect(listen_, &KButton::clicked, model_.get(), &AutoDemoSheetModel::previewVoice);
    voiceRow->addWidget(listen_, 0, Qt::AlignVCenter);
    voiceSection->addLayout(voiceRow);
    downloadBar_ = new KProgress(voiceSection);
    voiceSection->addWidget(downloadBar_);
    downloadHint_ = new KHint(QString(), voiceSection);
    voiceSection->addWidget(downloadHint_);
    downloadFailureHint_ = new KHint(QString(), voiceSection);
    voiceSection->addWidget(downloadFailureHint_);
    sections->addWidget(voiceSection);

    // Presenter.
    auto* presenterSection = new KSection(QStringLiteral("Presenter"), options_);
    presenterStrip_ = new SidewaysStrip(presenterSection);
    auto* strip = presenterStrip_;
    strip->setFixedHeight(42 + 8);
    presenterRow_ = new QWidget;
    presenterRow_->setAutoFillBackground(false);
    auto* presenters = new QHBoxLayout(presenterRow_);
    presenters->setContentsMargins(4, 4, 4, 4);
    presenters->setSpacing(8);
    presenters->setSizeConstraint(QLayout::SetFixedSize);
    strip->setWidget(presenterRow_);
    presenterSection->addWidget(strip);
    sections->addWidget(presenterSection);

    // Captions and background.
    auto* looks = row(16);
    auto* captionsSection = new KSection(QStringLiteral("Captions"), options_);
    captions_ = new KSelect(kitOptions(AutoDemoSheetModel::captionsOptions()), captionsSection);
    connect(captions_, &KSelect::selectionChanged, model_.get(),
        [this](const QVariant& value) { model_->setCaptionsRaw(value.toString()); });
    captionsSection->addWidget(captions_);
    looks->addWidget(captionsSection, 1);
    auto* backgroundSection = new KSection(QStringLiteral("Background"), options_);
    background_ = new KSelect(kitOptions(AutoDemoSheetModel::backgroundOptions()), backgroundSection);
    connect(background_, &KSelect::selectionChanged, model_.get(),
        [this](const QVariant& value) { model_->setBackgroundRaw(value.toString()); });
    backgroundSection->addWidget(background_);
    looks->addWidget(backgroundSection, 1);
    sections->addLayout(looks);

    swatchRow_ = new QWidget(options_);
    auto* swatches = new QHBoxLayout(swatchRow_);
    swatches->setContentsMargins(0, 0, 0, 0);
    swatches->setSpacing(8);
    for (int i = 0; i < int(gradientPresets().size()); ++i) {
        auto* swatch = new KGradientSwatch(i, gradientPreset(i).from.color(), gradientPreset(i).to.color(),
            gradientPreset(i).name, swatchRow_);
        swatch->setFixedHeight(30);
        swatch->setMinimumWidth(24);
        connect(swatch, &KGradientSwatch::clicked, model_.get(), [this, i] { model_->setGradientIndex(i); });
        swatches_.append(swatch);
        swatches->addWidget(swatch, 1);
    }
    sections->addWidget(swatchRow_);

    // Format and steps.
    auto* output = row(16);
    auto* formatSection = new KSection(QStringLiteral("Format"), options_);
    format_ = new KSelect(kitOptions(AutoDemoSheetModel::formatOptions()), formatSection);
    connect(format_, &KSelect::selectionChanged, model_.get(),
        [this](const QVariant& value) { model_->setAspectRaw(value.toString()); });
    formatSection->addWidget(format_);
    output->addWidget(formatSection, 1, Qt::AlignTop);
    stepsSection_ = new KSection(QString(), options_);
    auto* sliderPlace = new QVBoxLayout;
    sliderPlace->setContentsMargins(0, 8, 0, 0);
    steps_ = new KSlider(4, 24, 16, stepsSection_);
    connect(steps_, &KSlider::valueChanged, model_.get(), &AutoDemoSheetModel::setSteps);
    sliderPlace->addWidget(steps_);
    stepsSection_->addLayout(sliderPlace);
    output->addWidget(stepsSection_, 1, Qt::AlignTop);
    sections->addLayout(output);
    return options_;
}

QWidget* AutoDemoSheet::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    message_ = new KText(QString(), uiFont(12), Token::textMuted, footer);
    message_->setWordWrap(true);
    // At most two lines.
    message_->setMaximumHeight(2 * QFontMetrics(uiFont(12)).lineSpacing());
    layout->addWidget(message_, 1, Qt::AlignVCenter);
    create_ = new KButton(QStringLiteral("wand.and.stars"), QStringLiteral("Create"),
        { Variant::primary, Size::regular }, footer);
    connect(create_, &KButton::clicked, model_.get(), &AutoDemoSheetModel::create);
    layout->addWidget(create_, 0, Qt::AlignVCenter);
    return footer;
}

void AutoDemoSheet::pickNotesFile()
{
    const QString path = picker_->pickNotesFile(this);
    if (!path.isEmpty()) model_->importNotesFile(path);
}

void AutoDemoSheet::refresh()
{
    const AutoDemoSheetModel& model = *model_;
    const AutoDemoChoices& choices = model.choices();

    showText(url_, choices.url());
    showText(goal_, choices.goal());
    showText(notes_, choices.context());
    notesFile_->setText(choices.contextFile());
    notesFile_->setVisible(model.showsContextFile());

    // Provider.
    for (ModelRow* modelRow : std::as_const(localRows_))
        modelRow->setSelected(model.isLocalModelSelected(modelRow->model().id));
    const AIProvider providers[] = { AIProvider::ollama, AIProvider::claude, AIProvider::openai };
    for (int i = 0; i < cards_.size(); ++i)
        cards_[i]->setChosen(model.isProviderSelected(providers[i]));
    const AIProvider provider = model.chosenProvider();
    localDetails_->setVisible(provider == AIProvider::local);
    ollamaDetails_->setVisible(provider == AIProvider::ollama);
    claudeDetails_->setVisible(provider == AIProvider::claude);
    openaiDetails_->setVisible(provider == AIProvider::openai);
    localHint_->setText(model.localModelLine());
    localHint_->setToken(model.refusesMissingModel() ? Token::danger : Token::textMuted);
    modelDownload_->setVisible(model.offersModelDownload());
    // A refusal comes from Create, at the foot of the form: its line is brought into sight.
    if (model.refusesMissingModel() && !showsRefusal_) {
        // Measured once the longer line and its button are laid out: the form's height and the line's
        // place are otherwise those of the one-line note, and its foot stays out of sight.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        scroll_->ensureWidgetVisible(localDetails_);
    }
    showsRefusal_ = model.refusesMissingModel();
    const auto& ollama = model.ollamaModels();
    ollamaList_->setVisible(ollama && !ollama->isEmpty());
    ollamaEmpty_->setVisible(ollama && ollama->isEmpty());
    ollamaMissing_->setVisible(!ollama);
    if (ollama) setOptionsIfChanged(ollamaSelect_, kitOptions(AutoDemoSheetModel::ollamaOptions(*ollama)));
    ollamaSelect_->setSelection(choices.ollamaModel());
    showText(claudeKey_, model.apiKey());
    claudeModel_->setSelection(choices.modelRaw());
    claudeKeyring_->setVisible(model.claudeKeyUnsaved());
    showText(openaiBase_, choices.openaiBase());
    showText(openaiKey_, model.openaiKey());
    showText(openaiModel_, choices.openaiModel());
    openaiKeyring_->setVisible(model.openaiKeyUnsaved());

    // Options.
    optionsHeader_->setOpen(model.showOptions());
    optionsFold_->setOpen(model.showOptions());
    setOptionsIfChanged(voice_, kitOptions(model.voiceOptions()));
    voice_->setSelection(choices.voiceID());
    listen_->setEnabled(!model.previewing());
    listen_->setSymbol(model.previewing() ? QString() : QStringLiteral("play.fill"));
    listen_->setText(model.previewing() ? QString() : QStringLiteral("Listen"));
    listenSpinner_->setVisible(model.previewing());
    downloadBar_->setVisible(model.showsVoiceDownload());
    downloadHint_->setVisible(model.showsVoiceDownload());
    downloadBar_->setValue(model.kokoroState().fraction);
    downloadHint_->setText(model.voiceDownloadLine());
    downloadFailureHint_->setVisible(model.showsVoiceDownloadFailure());
    downloadFailureHint_->setText(model.voiceDownloadFailureLine());
    refreshPresenters();
    captions_->setSelection(choices.captionsRaw());
    background_->setSelection(choices.backgroundRaw());
    swatchRow_->setVisible(model.showsGradientSwatches());
    for (KGradientSwatch* swatch : std::as_const(swatches_))
        swatch->setChosen(swatch->index() == choices.gradientIndex());
    format_->setSelection(choices.aspectRaw());
    stepsSection_->titleText()->setText(model.stepsTitle());
    steps_->setValue(choices.steps());

    // Footer.
    if (const auto problem = model.problem()) {
        message_->setToken(Token::danger);
        message_->setText(*problem);
    } else if (const auto note = model.note()) {
        message_->setToken(Token::textMuted);
        message_->setText(*note);
    } else {
        message_->setText(QString());
    }
    create_->setEnabled(model.canCreate());
}

void AutoDemoSheet::refreshPresenters()
{
    const QList<int> choices = model_->avatarChoices();
    if (choices != shownPresenters_) {
        qDeleteAll(presenters_);
        presenters_.clear();
        auto* layout = static_cast<QHBoxLayout*>(presenterRow_->layout());
        for (int preset : choices) {
            auto* button = new PresenterButton(preset, presenterRow_);
            connect(button, &PresenterButton::clicked, model_.get(),
                [this, preset] { model_->setAvatarIndex(preset); });
            presenters_.append(button);
            layout->addWidget(button);
        }
        shownPresenters_ = choices;
    }
    const int chosen = model_->choices().avatarIndex();
    for (PresenterButton* button : std::as_const(presenters_))
        button->setChosen(button->preset() == chosen);
}

void AutoDemoSheet::takeBackKeyboard()
{
    // A window of the sheet's own (the notes file dialog) keeps the keyboard; one from elsewhere,
    // such as the keyring's password prompt, gives it back to the field the user was in.
    if (!isVisible()) return;
    for (QWidget* window = QApplication::activeWindow(); window; window = window->parentWidget()) {
        if (window == this) return;
    }
    raise();
    activateWindow();
    if (QWidget* field = focusWidget()) field->setFocus(Qt::ActiveWindowFocusReason);
}

void AutoDemoSheet::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::appBackground));
}

void AutoDemoSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        model_->sheetShown();
    }
}

void AutoDemoSheet::keyPressEvent(QKeyEvent* event)
{
    // Create is the default button. Multi-line editors keep Return for new lines; they take the
    // key before it gets here.
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (create_->isEnabled()) create_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tavelo
