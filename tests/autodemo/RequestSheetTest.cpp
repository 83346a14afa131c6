#include "SheetRig.h"

#include "autodemo/views/SheetParts.h"
#include "home/views/BusySpinner.h"
#include "kit/KButton.h"
#include "kit/KGradientSwatch.h"
#include "kit/KHint.h"
#include "kit/KProgress.h"
#include "kit/KSection.h"
#include "kit/KSelect.h"
#include "kit/KSlider.h"
#include "kit/KText.h"
#include "render/AvatarRenderer.h"
#include "support/LoopbackHttpServer.h"
#include "voice/ByteCountText.h"
#include "voice/CafClipWriter.h"
#include "voice/views/ModelRow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace tavelo::test {
namespace {

class RequestSheetTest : public ::testing::Test {
protected:
    SheetRig rig;

    // A run that stays under way until the clock passes an hour.
    QCoro::Task<AutoDemoResult> startLongRun()
    {
        rig.runnerRig.takes->tour = [](AutoDemoRunner&, TakeInputs inputs) -> QCoro::Task<AutoDemoTake> {
            co_await Clock::shared().sleep(3600);
            co_return RunnerRig::smallTake(inputs.folder);
        };
        auto task = rig.runner->run(rig.runnerRig.request());
        for (int i = 0; i < 50 && rig.runnerRig.takes->calls.isEmpty(); ++i)
            rig.runnerRig.clock.advance(0.2);
        return task;
    }

    QString message(AutoDemoSheet& sheet) const { return sheet.messageLine()->text(); }
    // Opens the options and waits until they have unfolded.
    static void openOptions(AutoDemoSheet& sheet)
    {
        QTest::mouseClick(sheet.optionsHeader(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !sheet.optionsFold()->isMoving(); }, 2000));
    }
    static bool waitUntilShown(QWidget* widget)
    {
        return spinUntil([widget] { return widget->isVisible(); });
    }
};

TEST_F(RequestSheetTest, OpensWithTheStoredChoicesAndWritesEachEditThrough)
{
    rig.settings->setValue("auto.url", "app.test");
    rig.settings->setValue("auto.goal", "Invite a teammate");
    rig.settings->setValue("auto.provider3", "openai");
    rig.settings->setValue("auto.openaiModel", "gpt-test");
    auto sheet = rig.makeSheet();
    EXPECT_EQ(sheet->size(), QSize(600, 760));
    EXPECT_EQ(sheet->windowTitle(), "Auto demo");
    EXPECT_EQ(sheet->urlField()->text(), "app.test");
    EXPECT_EQ(sheet->goalEditor()->toPlainText(), "Invite a teammate");
    EXPECT_TRUE(sheet->openaiDetails()->isVisible());
    EXPECT_EQ(sheet->openaiBaseField()->text(), "https://api.openai.com/v1");
    EXPECT_EQ(sheet->openaiModelField()->text(), "gpt-test");
    EXPECT_FALSE(sheet->optionsSection()->isVisible());

    sheet->urlField()->clear();
    QTest::keyClicks(sheet->urlField(), "shop.test ");
    EXPECT_EQ(rig.settings->value("auto.url").toString(), "shop.test ");
    // A chip replaces the goal; the editor shows it.
    QTest::mouseClick(sheet->exampleChips().at(2), Qt::LeftButton);
    EXPECT_EQ(rig.settings->value("auto.goal").toString(), "Invite a teammate as an admin");
    EXPECT_EQ(sheet->goalEditor()->toPlainText(), "Invite a teammate as an admin");
    QTest::keyClicks(sheet->notesEditor(), "1. Click Invite");
    EXPECT_EQ(rig.settings->value("auto.context").toString(), "1. Click Invite");
    QTest::mouseClick(sheet->providerCards().at(1), Qt::LeftButton);
    EXPECT_EQ(rig.settings->value("auto.provider3").toString(), "claude");
    EXPECT_TRUE(sheet->claudeDetails()->isVisible());
    EXPECT_FALSE(sheet->openaiDetails()->isVisible());
    SheetRig::choose(sheet->claudeModelSelect(), 1);
    EXPECT_EQ(rig.settings->value("auto.model").toString(), "claude-sonnet-5-5");

    // The options.
    // The row unfolds the options over 0.15 s, easing out, to their whole height.
    QTest::mouseClick(sheet->optionsHeader(), Qt::LeftButton);
    ASSERT_TRUE(sheet->optionsSection()->isVisible());
    EXPECT_TRUE(sheet->optionsFold()->isMoving());
    ASSERT_TRUE(spinUntil([&] { return !sheet->optionsFold()->isMoving(); }, 2000));
    EXPECT_EQ(sheet->optionsSection()->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_GE(sheet->optionsSection()->height(),
        sheet->optionsSection()->heightForWidth(sheet->optionsSection()->width()));
    EXPECT_EQ(sheet->stepsSection()->titleText()->text(), "Up to 12 steps");
    EXPECT_FALSE(sheet->swatchRow()->isVisible());
    SheetRig::choose(sheet->backgroundSelect(), 1);
    EXPECT_EQ(rig.settings->value("auto.background").toString(), "gradient");
    ASSERT_TRUE(sheet->swatchRow()->isVisible());
    ASSERT_EQ(sheet->swatches().size(), 6);
    EXPECT_TRUE(sheet->swatches().at(0)->isChosen());
    QTest::mouseClick(sheet->swatches().at(3), Qt::LeftButton);
    EXPECT_EQ(rig.settings->value("auto.gradient").toInt(), 3);
    EXPECT_TRUE(sheet->swatches().at(3)->isChosen());
    EXPECT_FALSE(sheet->swatches().at(0)->isChosen());
    SheetRig::choose(sheet->backgroundSelect(), 2);
    EXPECT_FALSE(sheet->swatchRow()->isVisible());
    SheetRig::choose(sheet->captionsSelect(), 3);
    EXPECT_EQ(rig.settings->value("auto.captions").toString(), "light");
    SheetRig::choose(sheet->formatSelect(), 1);
    EXPECT_EQ(rig.settings->value("auto.aspect").toString(), "tall");
    EXPECT_EQ(sheet->formatSelect()->shownLabel(), "9:16  Shorts / Reels");
    // The slider stores what it is dragged to, unrounded; the title truncates.
    KSlider* steps = sheet->stepsSlider();
    const qreal x = steps->thumb() / 2
        + KSlider::usableWidth(steps->width(), steps->thumb()) * KSlider::fraction(17.8, 4, 24);
    QTest::mousePress(steps, Qt::LeftButton, {}, QPoint(qRound(x), steps->height() / 2));
    QTest::mouseRelease(steps, Qt::LeftButton, {}, QPoint(qRound(x), steps->height() / 2));
    const double stored = rig.settings->value("auto.steps").toDouble();
    EXPECT_NEAR(stored, 17.8, 0.1);
    EXPECT_EQ(sheet->stepsSection()->titleText()->text(), QString("Up to %1 steps").arg(int(stored)));
    sheet->model().setSteps(17.8);
    EXPECT_EQ(sheet->stepsSection()->titleText()->text(), "Up to 17 steps");
}

TEST_F(RequestSheetTest, CreateChecksInOrderThenClosesAndHandsTheRequestOver)
{
    auto sheet = rig.makeSheet();
    const auto create = [&] { QTest::mouseClick(sheet->createButton(), Qt::LeftButton); };
    // No link: the first check wins over the provider's.
    create();
    EXPECT_EQ(message(*sheet), "Enter the link to your product.");
    EXPECT_EQ(sheet->messageLine()->token(), Token::danger);
    QTest::mouseClick(sheet->signInButton(), Qt::LeftButton);
    EXPECT_EQ(message(*sheet), "Enter a valid link first.");
    EXPECT_TRUE(rig.runnerRig.browsers->calls.isEmpty());
    sheet->model().setUrl("ftp://files.test");
    create();
    EXPECT_EQ(message(*sheet), "Enter the link to your product.");

    sheet->model().setUrl("app.test");
    QTest::mouseClick(sheet->signInButton(), Qt::LeftButton);
    EXPECT_EQ(rig.runnerRig.browsers->calls, QStringList({ "make", "signIn" }));
    QTest::mouseClick(sheet->providerCards().at(0), Qt::LeftButton);
    create();
    EXPECT_EQ(message(*sheet), "Choose an Ollama model.");
    QTest::mouseClick(sheet->providerCards().at(1), Qt::LeftButton);
    QTest::keyClicks(sheet->claudeKeyField(), "  ");
    create();
    EXPECT_EQ(message(*sheet), "Add your Claude API key.");
    QTest::mouseClick(sheet->providerCards().at(2), Qt::LeftButton);
    create();
    EXPECT_EQ(message(*sheet), "Enter the model name.");

    // A note shows in the muted colour, and only while no problem hides it.
    rig.picker.next = rig.dir.filePath("notes.md");
    {
        QFile notes(rig.picker.next);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("1. Click Invite");
    }
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    EXPECT_EQ(message(*sheet), "Enter the model name.");
    // Return is Create: the sheet closes and the request goes to the application.
    QSignalSpy accepted(sheet.get(), &QDialog::accepted);
    QTest::keyClicks(sheet->openaiModelField(), "gpt-test");
    QTest::keyClick(sheet->urlField(), Qt::Key_Return);
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(rig.runs.size(), 1);
    const AutoDemoRequest& request = rig.runs.first();
    EXPECT_EQ(request.url, QUrl("https://app.test"));
    EXPECT_EQ(request.provider, AIProvider::openai);
    EXPECT_EQ(request.context, "1. Click Invite");
    EXPECT_EQ(request.maxSteps, 12);
}

// With the AI on this computer, Create needs the model downloaded: the sheet stays open and says
// so beside the model's hint, with a Download button, until the model is ready or another AI is
// chosen. The run would otherwise end at once with an alert.
TEST_F(RequestSheetTest, CreateRefusesALocalModelNotDownloadedAndOffersItsDownload)
{
    rig.settings->setValue("auto.url", "app.test");
    auto sheet = rig.makeSheet();
    const LocalModelEntry model = rig.store->activeModel();
    ASSERT_EQ(sheet->model().chosenProvider(), AIProvider::local);
    ASSERT_TRUE(sheet->localHint()->isVisible());
    EXPECT_EQ(sheet->localHint()->token(), Token::textMuted);
    EXPECT_FALSE(sheet->modelDownloadButton()->isVisible()) << "offered only when Create is refused";

    QSignalSpy accepted(sheet.get(), &QDialog::accepted);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(accepted.size(), 0);
    EXPECT_TRUE(rig.runs.isEmpty());
    EXPECT_EQ(sheet->localHint()->text(),
        model.name + " isn't downloaded yet. Download it to create this demo, or choose another AI.");
    EXPECT_EQ(sheet->localHint()->token(), Token::danger);
    EXPECT_EQ(message(*sheet), "") << "the refusal is told beside the model, not in the footer";
    ASSERT_TRUE(sheet->modelDownloadButton()->isVisible());
    // Seen once the sheet has laid out the longer line and the button beside it, not only where the
    // one-line note stood before.
    SheetRig::settle();
    for (QWidget* part :
        std::initializer_list<QWidget*> { sheet->localHint(), sheet->modelDownloadButton() }) {
        const QRect shown(part->mapTo(sheet->form()->viewport(), QPoint()), part->size());
        EXPECT_TRUE(sheet->form()->viewport()->rect().contains(shown))
            << "brought into sight: " << part->metaObject()->className();
    }

    // Download starts the model's download; the row above shows its progress meanwhile.
    QTest::mouseClick(sheet->modelDownloadButton(), Qt::LeftButton);
    EXPECT_EQ(rig.store->statusOf(model.id).kind, ModelStatus::Kind::downloading);
    EXPECT_FALSE(sheet->modelDownloadButton()->isVisible());
    EXPECT_EQ(sheet->localHint()->token(), Token::danger);
    // Stopped (the hub of the test answers nothing anyway): offered again.
    rig.store->cancel(model);
    EXPECT_TRUE(sheet->modelDownloadButton()->isVisible());

    // Ready: the hint is the usual one, and Create hands the request over.
    rig.store->setStatus(model.id, ModelStatus::ready());
    EXPECT_EQ(sheet->localHint()->token(), Token::textMuted);
    EXPECT_EQ(
        sheet->localHint()->text(), model.name + " runs on this computer: free, private, works offline.");
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_EQ(accepted.size(), 1);
    ASSERT_EQ(rig.runs.size(), 1);
    EXPECT_EQ(rig.runs.first().provider, AIProvider::local);
}

TEST_F(RequestSheetTest, ARefusalGoesWithAnotherAI)
{
    rig.settings->setValue("auto.url", "app.test");
    auto sheet = rig.makeSheet();
    sheet->model().create();
    ASSERT_TRUE(sheet->model().refusesMissingModel());
    sheet->model().selectProvider(AIProvider::claude);
    EXPECT_FALSE(sheet->model().refusesMissingModel());
    sheet->model().selectProvider(AIProvider::local);
    EXPECT_FALSE(sheet->model().refusesMissingModel()) << "until Create is pressed again";
    EXPECT_FALSE(sheet->modelDownloadButton()->isVisible());
}

TEST_F(RequestSheetTest, AProblemHidesTheNoteAndCreateClearsIt)
{
    auto sheet = rig.makeSheet();
    sheet->aiChatMenu()->actions().at(0)->trigger();
    EXPECT_EQ(message(*sheet), "Opened ChatGPT with the prompt. Paste its answer into the notes.");
    EXPECT_EQ(sheet->messageLine()->token(), Token::textMuted);
    QTest::mouseClick(sheet->signInButton(), Qt::LeftButton);
    EXPECT_EQ(message(*sheet), "Enter a valid link first.");
    EXPECT_EQ(sheet->messageLine()->token(), Token::danger);
    // Create clears the old problem; the note stays and shows again, and the next problem wins.
    sheet->model().setUrl("app.test");
    sheet->model().selectProvider(AIProvider::claude);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_EQ(message(*sheet), "Add your Claude API key.");
    sheet->model().setApiKey("sk-ant-x");
    sheet->model().selectProvider(AIProvider::ollama);
    sheet->model().setOllamaModel("  ");
    sheet->model().signInFirst();
    EXPECT_EQ(message(*sheet), "Add your Claude API key.") << "a working sign-in leaves the line alone";
}

TEST_F(RequestSheetTest, WhileARunIsUnderWayCreateIsDisabled)
{
    rig.settings->setValue("auto.url", "app.test");
    rig.settings->setValue("auto.provider3", "openai");
    rig.settings->setValue("auto.openaiModel", "gpt");
    auto sheet = rig.makeSheet();
    auto running = startLongRun();
    ASSERT_TRUE(rig.runner->isRunning());
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    QTest::keyClick(sheet->urlField(), Qt::Key_Return);
    sheet->model().create();
    EXPECT_TRUE(rig.runs.isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    rig.runnerRig.clock.advance(3600);
    runOnClock(rig.runnerRig.clock, std::move(running));
    EXPECT_FALSE(rig.runner->isRunning());
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    QTest::keyClick(sheet->urlField(), Qt::Key_Return);
    EXPECT_EQ(rig.runs.size(), 1);
}

TEST_F(RequestSheetTest, OpensWithTheKeyboardInTheLinkField)
{
    auto sheet = rig.makeSheet();
    QApplication::setActiveWindow(sheet.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    EXPECT_EQ(QApplication::focusWidget(), sheet->urlField());
    QTest::keyClicks(QApplication::focusWidget(), "app.test");
    EXPECT_EQ(sheet->urlField()->text(), "app.test");
}

TEST_F(RequestSheetTest, EscapeAndTheCloseButtonDismissWithoutARun)
{
    for (int way = 0; way < 2; ++way) {
        auto sheet = rig.makeSheet();
        QSignalSpy rejected(sheet.get(), &QDialog::rejected);
        if (way == 0)
            QTest::keyClick(sheet.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        EXPECT_EQ(rejected.size(), 1);
        EXPECT_FALSE(sheet->isVisible());
    }
    EXPECT_TRUE(rig.runs.isEmpty());
}

TEST_F(RequestSheetTest, NotesImportKeepsTwelveThousandCharactersAndShowsTheFileWithNotesOnly)
{
    auto sheet = rig.makeSheet();
    const QString path = rig.dir.filePath("product notes.md");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20000, 'n'));
    }
    // A cancelled dialog changes nothing.
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    EXPECT_EQ(rig.picker.asked, 1);
    EXPECT_FALSE(sheet->notesFileLabel()->isVisible());

    rig.picker.next = path;
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->notesEditor()->toPlainText(), QString(12000, 'n'));
    EXPECT_EQ(rig.settings->value("auto.context").toString().size(), 12000);
    EXPECT_EQ(rig.settings->value("auto.contextFile").toString(), "product notes.md");
    ASSERT_TRUE(sheet->notesFileLabel()->isVisible());
    EXPECT_EQ(sheet->notesFileLabel()->text(), "product notes.md");
    EXPECT_EQ(message(*sheet), "Added product notes.md. Edit it above if you like.");

    // Cleared notes hide the name; it stays stored and shows again with notes.
    sheet->notesEditor()->clear();
    EXPECT_FALSE(sheet->notesFileLabel()->isVisible());
    EXPECT_EQ(rig.settings->value("auto.contextFile").toString(), "product notes.md");
    QTest::keyClicks(sheet->notesEditor(), "x");
    EXPECT_TRUE(sheet->notesFileLabel()->isVisible());

    // A file that is not UTF-8 is ignored without a word.
    const QString latin1 = rig.dir.filePath("latin1.txt");
    {
        QFile file(latin1);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("caf\xe9");
    }
    rig.picker.next = latin1;
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->notesEditor()->toPlainText(), "x");
    EXPECT_EQ(sheet->notesFileLabel()->text(), "product notes.md");
    EXPECT_EQ(message(*sheet), "Added product notes.md. Edit it above if you like.");
}

TEST_F(RequestSheetTest, AIChatsGetTheWholePromptEncodedOrOnTheClipboard)
{
    rig.settings->setValue("auto.chat.claude", "http://127.0.0.1:9/new");
    auto sheet = rig.makeSheet();
    sheet->model().setUrl("shop.test/?a=1&b=2+3");
    sheet->model().setGoal("Pay €5 & check /refunds?x");
    const QString prompt = chatPrompt(normalizedURL("shop.test/?a=1&b=2+3"), "Pay €5 & check /refunds?x");
    ASSERT_EQ(sheet->model().chatPrompt(), prompt);
    const QList<QAction*> items = sheet->aiChatMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "ChatGPT");
    EXPECT_EQ(items[1]->text(), "Claude");
    EXPECT_EQ(items[2]->text(), "Gemini");

    items[1]->trigger();
    ASSERT_EQ(rig.opened.size(), 1);
    const QByteArray encoded = rig.opened[0].toEncoded();
    ASSERT_TRUE(encoded.startsWith("http://127.0.0.1:9/new?q=")) << encoded.constData();
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.mid(25))), prompt);
    EXPECT_EQ(QUrlQuery(rig.opened[0]).queryItemValue("q", QUrl::FullyDecoded), prompt);
    EXPECT_EQ(message(*sheet), "Opened Claude with the prompt. Paste its answer into the notes.");

    QGuiApplication::clipboard()->setText("something else");
    items[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), prompt);
    ASSERT_EQ(rig.opened.size(), 2);
    EXPECT_EQ(rig.opened[1], QUrl("https://gemini.google.com/app"));
    EXPECT_EQ(message(*sheet), "Prompt copied. Paste it into Gemini, then paste its answer into the notes.");
}

TEST_F(RequestSheetTest, LocalRowsFollowTheActiveModelAndPickingOneChoosesLocal)
{
    rig.settings->setValue("auto.provider3", "claude");
    auto sheet = rig.makeSheet();
    ASSERT_EQ(sheet->localRows().size(), rig.store->catalog().size());
    for (ModelRow* row : sheet->localRows()) {
        EXPECT_TRUE(row->isSelectable());
        EXPECT_FALSE(row->isSelected()) << "Claude is chosen";
    }
    EXPECT_TRUE(sheet->providerCards().at(1)->isChosen());

    ModelRow* last = sheet->localRows().last();
    QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(rig.settings->value("auto.provider3").toString(), "local");
    EXPECT_EQ(rig.store->selectedID(), last->model().id);
    const QString active = rig.store->activeModel().id;
    for (ModelRow* row : sheet->localRows())
        EXPECT_EQ(row->isSelected(), row->model().id == active);
    for (ProviderCard* card : sheet->providerCards())
        EXPECT_FALSE(card->isChosen());
    ASSERT_TRUE(sheet->localDetails()->isVisible());
    // Not downloaded: the hint says so, with the size to fetch.
    EXPECT_EQ(sheet->localHint()->text(),
        rig.store->activeModel().name + " runs on this computer once downloaded ("
            + byteCountText(rig.store->activeModel().bytes) + "): download it above.");

    // A ready model is the active one while the chosen one is not ready: its row is marked, and
    // the hint says it runs here.
    const LocalModelEntry first = rig.store->catalog().first();
    ASSERT_NE(first.id, last->model().id);
    rig.store->setStatus(first.id, ModelStatus::ready());
    ASSERT_EQ(rig.store->activeModel().id, first.id);
    EXPECT_TRUE(sheet->localRows().first()->isSelected());
    EXPECT_FALSE(last->isSelected());
    EXPECT_EQ(
        sheet->localHint()->text(), first.name + " runs on this computer: free, private, works offline.");

    // A stored provider that names none shows as local, with no card chosen.
    rig.settings->setValue("auto.provider3", "mlx");
    auto other = rig.makeSheet();
    EXPECT_TRUE(other->localDetails()->isVisible());
    for (ProviderCard* card : other->providerCards())
        EXPECT_FALSE(card->isChosen());
}

TEST_F(RequestSheetTest, OllamaShowsItsThreeStatesAndStoresWhetherTheModelSeesScreenshots)
{
    rig.settings->setValue("auto.provider3", "ollama");
    auto sheet = rig.makeSheet();
    ASSERT_TRUE(waitUntilShown(sheet->ollamaMissingPart()));
    EXPECT_FALSE(sheet->ollamaListPart()->isVisible());

    LoopbackHttpServer server;
    QByteArray tags = R"({"models":[]})";
    server.route("/api/tags", [&](const HttpRequest&) { return HttpResponse::json(200, tags); });
    server.route("/api/show", [](const HttpRequest& request) {
        const bool vision = request.body.contains("qwen3.5");
        return HttpResponse::json(200,
            vision ? R"({"capabilities":["completion","vision"]})" : R"({"capabilities":["completion"]})");
    });
    rig.settings->setValue("auto.ollamaHost", QString::fromLatin1(server.origin()));
    QTest::mouseClick(sheet->checkAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntilShown(sheet->ollamaEmptyHint()));
    EXPECT_FALSE(sheet->ollamaMissingPart()->isVisible());

    tags = R"({"models":[{"name":"llama3.2:3b"},{"name":"qwen3.5:9b"}]})";
    sheet->model().checkOllamaAgain();
    ASSERT_TRUE(waitUntilShown(sheet->ollamaListPart()));
    const QList<KOption> options = sheet->ollamaSelect()->options();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0].label, "llama3.2:3b");
    EXPECT_EQ(options[1].label, "qwen3.5:9b · sees screenshots");
    SheetRig::choose(sheet->ollamaSelect(), 1);
    EXPECT_EQ(rig.settings->value("auto.ollamaModel").toString(), "qwen3.5:9b");
    EXPECT_TRUE(rig.settings->value("auto.ollamaVision").toBool());
    SheetRig::choose(sheet->ollamaSelect(), 0);
    EXPECT_EQ(rig.settings->value("auto.ollamaModel").toString(), "llama3.2:3b");
    EXPECT_FALSE(rig.settings->value("auto.ollamaVision").toBool());
}

TEST_F(RequestSheetTest, KeysAreReadWithoutAWriteAndSavedOnceWhenCommitted)
{
    rig.secrets.secrets.insert("anthropic-api-key", "sk-ant-old");
    rig.settings->setValue("auto.provider3", "claude");
    auto sheet = rig.makeSheet();
    QApplication::setActiveWindow(sheet.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    QLineEdit* field = sheet->claudeKeyField();
    EXPECT_EQ(field->text(), "sk-ant-old");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->openaiKeyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(rig.secrets.log, QStringList({ "read anthropic-api-key", "read openai-api-key" }));
    const auto writes = [&] { return rig.secrets.log.mid(2); };
    // Focus moves on to the address field, as a click or Tab would take it.
    const auto leave = [&](QLineEdit* from) {
        ASSERT_TRUE(from->hasFocus());
        sheet->urlField()->setFocus(Qt::TabFocusReason);
        SheetRig::settle();
    };

    // Typing writes nothing; leaving the field saves the key once, trimmed.
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, " sk-ant-new ");
    SheetRig::settle();
    EXPECT_TRUE(writes().isEmpty()) << writes().join(" / ").toStdString();
    leave(field);
    EXPECT_EQ(writes(), QStringList({ "write anthropic-api-key=sk-ant-new" }));
    EXPECT_EQ(rig.secrets.secrets.value("anthropic-api-key"), "sk-ant-new");
    EXPECT_EQ(field->text(), " sk-ant-new ");
    EXPECT_FALSE(sheet->claudeKeyringLine()->isVisible());

    // Coming back and leaving without a change, or with blanks added, saves nothing.
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, " ");
    leave(field);
    EXPECT_EQ(writes().size(), 1);

    // No keyring: a twelve-character key asks the keyring once, and says so once.
    rig.secrets.writeError = "org.freedesktop.DBus.Error.ServiceUnknown";
    field->setFocus(Qt::TabFocusReason);
    field->clear();
    QTest::keyClicks(field, "sk-ant-12345");
    leave(field);
    EXPECT_EQ(writes().mid(1), QStringList({ "write anthropic-api-key=sk-ant-12345" }));
    EXPECT_EQ(rig.secrets.secrets.value("anthropic-api-key"), "sk-ant-new") << "the old key stays";
    ASSERT_TRUE(sheet->claudeKeyringLine()->isVisible());
    EXPECT_EQ(sheet->claudeKeyringLine()->text(), "No keyring is available, so your key can't be stored.");
    EXPECT_EQ(sheet->claudeKeyringLine()->token(), Token::danger);
    // Create does not ask again for the key that just failed.
    sheet->model().create();
    SheetRig::settle();
    EXPECT_EQ(writes().size(), 2) << writes().join(" / ").toStdString();

    // Emptying the field removes the key, once a save works again.
    rig.secrets.writeError.reset();
    auto next = rig.makeSheet();
    QApplication::setActiveWindow(next.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(next.get()));
    sheet = std::move(next);
    field = sheet->claudeKeyField();
    rig.secrets.log.clear();
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    leave(field);
    EXPECT_EQ(rig.secrets.log, QStringList({ "remove anthropic-api-key" }));
    EXPECT_FALSE(rig.secrets.secrets.contains("anthropic-api-key"));

    // The OpenAI-compatible key has its own account and line.
    QTest::mouseClick(sheet->providerCards().at(2), Qt::LeftButton);
    rig.secrets.writeError = "refused";
    sheet->openaiKeyField()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(sheet->openaiKeyField(), "key");
    leave(sheet->openaiKeyField());
    EXPECT_EQ(rig.secrets.log.mid(1), QStringList({ "write openai-api-key=key" }));
    EXPECT_TRUE(sheet->openaiKeyringLine()->isVisible());
    EXPECT_FALSE(rig.secrets.secrets.contains("openai-api-key"));
}

// The desktop's keyring asks for its password in a window of its own when a key is saved (or
// read), and that window takes the keyboard. Once the keyring has answered, the keyboard is back
// in the field the user was typing in. A window of the sheet's own keeps it.
TEST_F(RequestSheetTest, TheKeyboardComesBackToTheSheetAfterTheKeyringsPrompt)
{
    rig.settings->setValue("auto.provider3", "claude");
    auto sheet = rig.makeSheet();
    QApplication::setActiveWindow(sheet.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    QLineEdit* field = sheet->claudeKeyField();
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, "sk-ant-new");
    rig.secrets.delay = 5;

    // The key is saved (as when the field is left); the prompt comes and takes the keyboard.
    sheet->model().commitApiKey();
    QWidget prompt;
    prompt.setWindowTitle("Unlock Login Keyring");
    prompt.resize(300, 160);
    prompt.show();
    QApplication::setActiveWindow(&prompt);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&prompt));
    ASSERT_FALSE(sheet->isActiveWindow());

    // The user answers it: the prompt goes, and the keyring answers.
    prompt.hide();
    rig.runnerRig.clock.advance(5);
    ASSERT_TRUE(spinUntil([&] { return rig.secrets.secrets.value("anthropic-api-key") == "sk-ant-new"; }));
    EXPECT_TRUE(spinUntil([&] { return sheet->isActiveWindow() && field->hasFocus(); }))
        << "active: " << (QApplication::activeWindow() ? "some window" : "none");

    // A window the sheet opened keeps the keyboard when the keyring answers meanwhile.
    QWidget own(sheet.get(), Qt::Dialog);
    own.resize(200, 100);
    own.show();
    QApplication::setActiveWindow(&own);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&own));
    sheet->model().setApiKey("sk-ant-newer");
    sheet->model().commitApiKey();
    rig.runnerRig.clock.advance(5);
    ASSERT_TRUE(spinUntil([&] { return rig.secrets.secrets.value("anthropic-api-key") == "sk-ant-newer"; }));
    SheetRig::settle();
    EXPECT_EQ(QApplication::activeWindow(), &own);
}

TEST_F(RequestSheetTest, CreateAndClosingSaveAKeyStillBeingTyped)
{
    rig.settings->setValue("auto.provider3", "claude");
    rig.settings->setValue("auto.url", "app.test");
    auto sheet = rig.makeSheet();
    rig.secrets.log.clear();
    sheet->model().setApiKey(QStringLiteral("sk-ant-typed"));
    sheet->model().create();
    SheetRig::settle();
    EXPECT_EQ(rig.secrets.log, QStringList({ "write anthropic-api-key=sk-ant-typed" }));
    ASSERT_EQ(rig.runs.size(), 1);

    // A sheet closed without Create keeps the key typed into it, saved once.
    sheet = rig.makeSheet();
    rig.secrets.log.clear();
    sheet->model().setOpenaiKey(QStringLiteral(" sk-open "));
    sheet.reset();
    SheetRig::settle();
    EXPECT_EQ(rig.secrets.log, QStringList({ "write openai-api-key=sk-open" }));
    EXPECT_EQ(rig.secrets.secrets.value("openai-api-key"), "sk-open");
}

TEST_F(RequestSheetTest, VoicesListNineKokoroThenEightSystemVoicesAndMovePresenters)
{
    for (int i = 0; i < 12; ++i)
        rig.systemVoices.append({ QString("gmw/en-%1").arg(i), QString("English %1").arg(i), "en" });
    rig.settings->setValue("auto.avatar", 0);
    auto sheet = rig.makeSheet();
    openOptions(*sheet);
    const QList<KOption> voices = sheet->voiceSelect()->options();
    ASSERT_EQ(voices.size(), 17);
    EXPECT_EQ(voices[9].label, "System: English 0 (en)");
    EXPECT_EQ(sheet->voiceSelect()->shownLabel(), "Heart · US · warm, natural");

    // af_heart: female presenters only, in index order.
    const auto shown = [&] {
        QList<int> presets;
        for (PresenterButton* button : sheet->presenterButtons())
            presets.append(button->preset());
        return presets;
    };
    EXPECT_EQ(shown(), avatarChoices("kokoro:af_heart"));
    const int male = avatarChoices("kokoro:am_puck").first();
    const int femaleAfter = AvatarRenderer::avatarIndex(male, true);
    sheet->model().setAvatarIndex(male);
    for (PresenterButton* button : sheet->presenterButtons())
        EXPECT_FALSE(button->isChosen());

    // Choosing a female voice moves the presenter on to the next female-looking one.
    int amPuck = -1;
    for (int i = 0; i < voices.size(); ++i) {
        if (voices[i].value == "kokoro:am_puck") amPuck = i;
    }
    ASSERT_GE(amPuck, 0);
    SheetRig::choose(sheet->voiceSelect(), 1); // the second Kokoro voice, also female
    EXPECT_EQ(rig.settings->value("auto.avatar").toInt(), femaleAfter);
    SheetRig::choose(sheet->voiceSelect(), amPuck);
    EXPECT_EQ(shown(), avatarChoices("kokoro:am_puck"));
    const int maleNow = rig.settings->value("auto.avatar").toInt();
    EXPECT_TRUE(avatarChoices("kokoro:am_puck").contains(maleNow));
    // A system voice keeps the presenter and offers all of them.
    SheetRig::choose(sheet->voiceSelect(), 9);
    EXPECT_EQ(rig.settings->value("auto.voice2").toString(), "gmw/en-0");
    EXPECT_EQ(rig.settings->value("auto.avatar").toInt(), maleNow);
    EXPECT_EQ(sheet->presenterButtons().size(), AvatarRenderer::kPresetCount);
    // The strip scrolls sideways under a plain mouse wheel, and the form takes over at its ends.
    SidewaysStrip* strip = sheet->presenterStrip();
    QScrollBar* sideways = strip->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    const auto turn = [&](int notches) {
        QWheelEvent wheel(QPointF(20, 20), strip->mapToGlobal(QPointF(20, 20)), QPoint(),
            QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(strip->viewport(), &wheel);
        return wheel.isAccepted();
    };
    EXPECT_TRUE(turn(-1));
    EXPECT_EQ(sideways->value(), 40);
    EXPECT_TRUE(turn(1));
    EXPECT_EQ(sideways->value(), 0);
    EXPECT_FALSE(turn(1));
    strip->ensureWidgetVisible(sheet->presenterButtons().at(42));
    QTest::mouseClick(sheet->presenterButtons().at(42), Qt::LeftButton);
    EXPECT_EQ(rig.settings->value("auto.avatar").toInt(), 42);
    EXPECT_TRUE(sheet->presenterButtons().at(42)->isChosen());
}

TEST_F(RequestSheetTest, KokoroListenSpinsShowsTheDownloadThenPlays)
{
    auto sheet = rig.makeSheet();
    openOptions(*sheet);
    QTest::mouseClick(sheet->listenButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->listenButton()->isEnabled());
    EXPECT_TRUE(sheet->listenSpinner()->isVisible());
    EXPECT_TRUE(sheet->listenButton()->text().isEmpty());
    const QString file = rig.dir.filePath("runtime/tavelo-preview.caf");
    EXPECT_EQ(rig.spoken, QStringList({ "kokoro af_heart " + file }));

    EXPECT_FALSE(sheet->voiceDownloadHint()->isVisible());
    sheet->model().setKokoroState(KokoroEngine::State::downloading(0.237));
    ASSERT_TRUE(sheet->voiceDownloadHint()->isVisible());
    EXPECT_TRUE(sheet->voiceDownloadBar()->isVisible());
    EXPECT_FALSE(sheet->voiceDownloadFailureHint()->isVisible());
    EXPECT_DOUBLE_EQ(sheet->voiceDownloadBar()->value(), 0.237);
    EXPECT_EQ(
        sheet->voiceDownloadHint()->text(), "Downloading natural voices… 23% (one time, about 330 MB).");
    sheet->model().setKokoroState(KokoroEngine::State::downloading(1.0));
    EXPECT_EQ(
        sheet->voiceDownloadHint()->text(), "Downloading natural voices… 100% (one time, about 330 MB).");
    sheet->model().setKokoroState(KokoroEngine::State::ready());
    EXPECT_FALSE(sheet->voiceDownloadHint()->isVisible());

    rig.runnerRig.clock.advance(1);
    SheetRig::settle(10);
    EXPECT_EQ(rig.player->calls, QStringList({ "stop", "file " + file }));
    EXPECT_TRUE(sheet->listenButton()->isEnabled());
    EXPECT_EQ(sheet->listenButton()->text(), "Listen");
    EXPECT_FALSE(sheet->listenSpinner()->isVisible());
    EXPECT_TRUE(sheet->messageLine()->text().isEmpty());
}

TEST_F(RequestSheetTest, AFailedKokoroListenSaysWhyAndDropsTheDownloadLine)
{
    rig.kokoroFailure = "Couldn't download the voice model.";
    auto sheet = rig.makeSheet();
    openOptions(*sheet);
    QTest::mouseClick(sheet->listenButton(), Qt::LeftButton);
    sheet->model().setKokoroState(KokoroEngine::State::downloading(0.4));
    EXPECT_TRUE(sheet->voiceDownloadHint()->isVisible());
    sheet->model().setKokoroState(KokoroEngine::State::failed("Couldn't download the voice model."));
    rig.runnerRig.clock.advance(1);
    SheetRig::settle(10);
    EXPECT_EQ(message(*sheet), "Couldn't play that voice: Couldn't download the voice model.");
    EXPECT_FALSE(sheet->voiceDownloadHint()->isVisible());
    // The voice line says the voices are not there, for as long as a Kokoro voice is chosen.
    EXPECT_TRUE(sheet->voiceDownloadFailureHint()->isVisible());
    EXPECT_EQ(sheet->voiceDownloadFailureHint()->text(),
        "Natural voices not downloaded: Couldn't download the voice model. Listen to try again.");
    EXPECT_TRUE(sheet->listenButton()->isEnabled());
    EXPECT_EQ(rig.player->calls, QStringList({ "stop" }));

    // A file the player cannot open is reported the same way.
    rig.kokoroFailure.reset();
    rig.player->fileError = "Invalid data found when processing input";
    QTest::mouseClick(sheet->listenButton(), Qt::LeftButton);
    rig.runnerRig.clock.advance(1);
    SheetRig::settle(10);
    EXPECT_EQ(message(*sheet), "Couldn't play that voice: Invalid data found when processing input");
}

TEST_F(RequestSheetTest, ASystemListenIsCutOffByTheNextOne)
{
    rig.systemVoices = { { "gmw/en-US", "English (America)", "en-us" },
        { "gmw/en-GB", "English (Great Britain)", "en-gb" } };
    rig.settings->setValue("auto.voice2", "gmw/en-GB");
    auto sheet = rig.makeSheet();
    openOptions(*sheet);
    QTest::mouseClick(sheet->listenButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->listenButton()->isEnabled()) << "a system voice never shows the spinner";
    rig.runnerRig.clock.advance(0.5);
    // The second press stops the first while it is still being spoken; only the second plays.
    QTest::mouseClick(sheet->listenButton(), Qt::LeftButton);
    rig.runnerRig.clock.advance(1);
    SheetRig::settle(10);
    EXPECT_EQ(rig.spoken, QStringList({ "system gmw/en-GB", "system gmw/en-GB" }));
    EXPECT_EQ(rig.player->calls, QStringList({ "stop", "stop", "samples 100" }));
    // Played, then cut off by the next one.
    QTest::mouseClick(sheet->listenButton(), Qt::LeftButton);
    EXPECT_EQ(rig.player->calls.last(), "stop");

    // A voice no longer installed falls back to the first preferred one.
    sheet->model().setVoiceID("gmw/gone");
    QTest::mouseClick(sheet->listenButton(), Qt::LeftButton);
    ASSERT_EQ(rig.spoken.size(), 4);
    EXPECT_EQ(rig.spoken.last(), "system gmw/en-US");
}

TEST(PreviewFolderTest, ARuntimeFolderOfTheUserElseTheCache)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(AutoDemoSheetModel::previewFolder(), runtime.path());
    for (const QByteArray& unusable :
        { QByteArray(), QByteArray("relative/dir"), (runtime.path() + "/missing").toUtf8() }) {
        qputenv("XDG_RUNTIME_DIR", unusable);
        const QString folder = AutoDemoSheetModel::previewFolder();
        EXPECT_EQ(folder, QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
            << unusable.constData();
        EXPECT_NE(QDir(folder), QDir(QDir::tempPath())) << "never the shared temporary folder";
    }
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
} // namespace tavelo::test

namespace tavelo::test {
namespace {

TEST(PreviewPlayerTest, DecodesAKokoroClipAndNamesWhatItCannotRead)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("tavelo-preview.caf");
    std::vector<float> spoken(24000 / 2);
    for (std::size_t i = 0; i < spoken.size(); ++i)
        spoken[i] = float(0.25 * std::sin(double(i) * 0.05)) + 0.01f;
    CafClipWriter::writeFloat(clip, 24000, spoken);
    QString error;
    const auto samples = AudioPreviewPlayer::decodeFile(clip, &error);
    ASSERT_TRUE(samples.has_value()) << error.toStdString();
    ASSERT_EQ(samples->size(), spoken.size());
    EXPECT_NEAR((*samples)[100], spoken[100], 1e-4);

    const QString text = dir.filePath("not-audio.caf");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some text");
    file.close();
    EXPECT_FALSE(AudioPreviewPlayer::decodeFile(text, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    AudioPreviewPlayer player;
    const std::optional<QString> failure = player.playFile(text);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, error);
}

} // namespace
} // namespace tavelo::test
