/*
 * Drives HomeView and WindowPicker as real widgets over a FakeHomeModel, and checks their
 * geometry, what they ask of the model and how they look when painted. The flow is the same
 * throughout: a test changes the model or sends input, the view follows, and the test reads back
 * widget positions or the request names gathered in `model.calls`. The fixture owns the model, so
 * it outlives the views, which are locals of the test bodies. Geometry is read only after the
 * window is exposed, and after pending events are processed where the layout has changed since.
 */
#include "home/views/HomeView.h"
#include "support/ArtifactsFolder.h"

#include "FakeHomeModel.h"
#include "LibraryFixture.h"
#include "home/views/LibraryPanel.h"
#include "home/views/RecordingCard.h"
#include "home/views/SetupPanel.h"
#include "home/views/SourceCard.h"
#include "home/views/WindowPicker.h"
#include "kit/KButton.h"
#include "kit/KitTestEnvironment.h"

#include <QDir>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace tavelo;
using namespace tavelo::test;

namespace {

QString screenshotFolder()
{
    return artifactsFolder("home");
}

// Builds one entry for the picker. An empty `thumbnail` size leaves the image null, which stands
// for a window without a picture.
WindowChoice windowChoice(std::uint32_t id, const QString& app, const QString& title, QSize thumbnail)
{
    WindowChoice choice;
    choice.id = id;
    choice.app = app;
    choice.title = title;
    if (!thumbnail.isEmpty()) {
        // The aspect ratio is ignored on purpose: the 720 x 450 screen is stretched to exactly the
        // requested size, so a test can get extreme shapes such as 520 x 60. The id picks the hue
        // (42 gives 2814 % 360 = 294) and even ids are dark, so neighbouring cards differ.
        choice.image = fakeScreen(QColor::fromHsv(int(id * 67 % 360), 150, 200), id % 2 == 0, int(id))
                           .scaled(thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return choice;
}

class HomeViewTest : public ::testing::Test {
protected:
    HomeViewTest()
    {
        model.cameraList = { { "/dev/video0", "Integrated Camera" } };
        model.microphoneList = { { "alsa_input.usb", "USB Microphone" } };
        // The selected ids must equal ids in the two lists above, so that the view starts with a
        // listed device chosen.
        model.microphoneID = "alsa_input.usb";
        model.camID = "/dev/video0";
    }

    void show(QWidget& widget, QSize size = { 1120, 720 })
    {
        widget.resize(size);
        widget.show();
        // A failed ASSERT returns from this helper only; the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }

    FakeHomeModel model;
};

} // namespace

// At the window's smallest size the set-up column keeps its 420 points and scrolls without bars,
// the divider takes 1 and the library the remaining 699.
TEST_F(HomeViewTest, ColumnsAtTheSmallestWindow)
{
    HomeView home(model);
    show(home);
    EXPECT_EQ(home.setupColumn()->width(), 420);
    EXPECT_EQ(home.divider()->width(), 1);
    EXPECT_EQ(home.libraryColumn()->width(), 699);
    // The column starts one point below the header's height, not directly at it.
    EXPECT_EQ(home.setupColumn()->geometry().top(), HomeView::kHeaderHeight + 1);
    EXPECT_EQ(home.setupColumn()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_GT(home.setupColumn()->verticalScrollBar()->maximum(), 0) << "the column scrolls";
    // (372 − 16) / 3 for each source card inside the 24-point inset.
    EXPECT_NEAR(home.setupPanel()->sourceCard(SourceKind::display)->width(), (372 - 16) / 3.0, 1);
    // isHidden() asks about the slot's own state, without regard to whether its parents are shown.
    EXPECT_TRUE(home.progressCardSlot()->isHidden());

    // The progress card stands above the library while it shows; the set-up column stays.
    auto* card = new QWidget;
    card->setFixedHeight(120);
    home.setProgressCard(card);
    // Layout changes arrive as posted events, so they must run before the positions below are
    // read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(home.progressCardSlot()->isVisible());
    EXPECT_EQ(card->geometry().topLeft(), QPoint(20, 20));
    EXPECT_EQ(card->width(), 699 - 40);
    // 20 points of margin above the card plus its 120 of height put the library at 140.
    EXPECT_EQ(home.libraryPanel()->y(), 140);
    // Hiding the card is enough to collapse its slot; it need not be taken out of the view.
    card->hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(home.progressCardSlot()->isVisible());
    EXPECT_EQ(home.libraryPanel()->y(), 0);
    EXPECT_EQ(home.setupColumn()->width(), 420);

    QTest::mouseClick(home.modelsButton(), Qt::LeftButton);
    QTest::mouseClick(home.feedbackButton(), Qt::LeftButton);
    EXPECT_EQ(model.calls, QStringList({ "showModels", "showFeedback" }));
}

// The picker opens while the model holds window choices; a choice closes it, brings the window
// forward and starts the take; Cancel and Escape close it and start nothing.
TEST_F(HomeViewTest, WindowPickerChooseAndCancel)
{
    HomeView home(model);
    show(home);
    // The four choices cover an ordinary picture, none at all, a very wide one and a very tall
    // one, the last with a 200-letter title.
    model.setWindowChoices(
        std::vector<WindowChoice> { windowChoice(42, "Firefox", "Pricing — Tavelo", { 520, 325 }),
            windowChoice(43, "Terminal", "~/work", {}), windowChoice(44, "Files", "Videos", { 520, 60 }),
            windowChoice(
                45, "A program with a very long name indeed", std::string(200, 'x').c_str(), { 100, 600 }) });
    WindowPicker* picker = home.windowPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    EXPECT_EQ(picker->size(), QSize(720, 520));
    EXPECT_EQ(picker->windowModality(), Qt::WindowModal);
    // This has to be an ASSERT, since the lines below index up to the fourth card.
    ASSERT_EQ(picker->cards().size(), 4u);
    // Three to a row; a fourth starts the next.
    EXPECT_EQ(picker->cards()[0]->y(), picker->cards()[2]->y());
    EXPECT_GT(picker->cards()[3]->y(), picker->cards()[0]->y());
    // Two gaps of 14 between three cards leave (680 - 28) / 3, about 217 points each.
    EXPECT_NEAR(picker->cards()[0]->width(), (680 - 2 * 14) / 3.0, 1);
    // Thumbnails fit the 120-point well, never cropped.
    for (WindowCard* card : picker->cards()) {
        // The Terminal card has no picture, so there is no ratio to compare.
        if (card->choice().image.isNull()) continue;
        const QRectF image = card->imageRect();
        EXPECT_LE(image.height(), 120.01);
        EXPECT_LE(image.width(), card->width() - 16 + 0.01);
        // Equal proportions prove that the whole picture is scaled down. At the full 120 points of
        // height, the 100 x 600 picture would be only 20 wide.
        EXPECT_NEAR(image.width() / image.height(),
            double(card->choice().image.width()) / card->choice().image.height(), 0.02);
    }

    std::vector<std::uint32_t> activated;
    // A second picker is built by hand over the same choices, so that its callback records the
    // activated id here. It is declared after `home`, its parent, and is therefore destroyed
    // first, which takes it off the parent's list of children before the parent would delete it.
    WindowPicker tested(
        model, *model.windowChoices(), &home, [&](std::uint32_t id) { activated.push_back(id); });
    tested.choose(tested.cards()[0]->choice());
    EXPECT_EQ(activated, std::vector<std::uint32_t> { 42 });
    EXPECT_EQ(model.calls, QStringList({ "startRecording window 42" }));
    // Choosing empties the model's choices, and that alone makes `home` drop its own picker,
    // although the choice was made in the other one.
    EXPECT_FALSE(model.windowChoices());
    EXPECT_EQ(home.windowPicker(), nullptr);

    // Escape, then the Cancel button.
    for (int round = 0; round < 2; ++round) {
        model.calls.clear();
        // An empty list is still a value, so the picker opens with no cards; only the absence of a
        // list keeps it closed.
        model.setWindowChoices(std::vector<WindowChoice> {});
        WindowPicker* open = home.windowPicker();
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
        if (round == 0)
            QTest::keyClick(open, Qt::Key_Escape);
        else
            QTest::mouseClick(open->cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(model.windowChoices());
        EXPECT_EQ(home.windowPicker(), nullptr);
        EXPECT_TRUE(model.calls.isEmpty());
    }
}

// Pictures of the home window for a person to look at: an empty and a full library, light and
// dark, and the window picker.
TEST_F(HomeViewTest, Screenshots)
{
    const QString folder = screenshotFolder();
    QTemporaryDir library;
    const QDateTime now = sampleLibraryNow();
    std::vector<Project> projects;
    // Counts up per recording, so that the thumbnails alternate between light and dark and
    // highlight different side bar rows.
    int variant = 0;
    for (const LibraryRecording& recording : sampleLibrary())
        projects.push_back(writeSampleRecording(library.path(), recording, now, variant++));

    for (const char* mode : { "light", "dark" }) {
        ScopedTheme theme(QString::fromLatin1(mode));
        for (bool full : { false, true }) {
            model.update([&](FakeHomeModel& m) {
                m.access = full
                    ? Permissions { true, AuthorizationStatus::authorized, AuthorizationStatus::authorized }
                    : Permissions { true, AuthorizationStatus::denied, AuthorizationStatus::authorized };
                m.systemAudio = full;
            });
            // The model is filled before the view is built, so the view has to pick up this state
            // at construction.
            model.setRecents(full ? projects : std::vector<Project> {});
            HomeView home(model);
            show(home);
            if (full) {
                RecordingCard* first = home.libraryPanel()->card(projects[0].folder);
                ASSERT_TRUE(waitUntil(
                    [&] {
                        // Only cards with some part on screen have to be loaded. Cards scrolled
                        // out of view may hold no picture, and waiting for them could run into the
                        // timeout.
                        for (const Project& p : projects) {
                            RecordingCard* card = home.libraryPanel()->card(p.folder);
                            if (card && card->isVisible() && !card->visibleRegion().isEmpty()
                                && !card->isLoaded())
                                return false;
                        }
                        return true;
                    },
                    10000));
                // The enter event is sent directly to the card, so hovering does not depend on
                // where the real pointer is.
                QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), first->mapToGlobal(QPointF(10, 10)));
                QCoreApplication::sendEvent(first, &enter);
                // The buttons are compared with their plain fill colour below, so the hover
                // animation has to reach its end first.
                waitUntil([&] { return first->hoverProgress() == 1.0; });
            }
            const QString name = QStringLiteral("home-%1-%2.png").arg(full ? "full" : "empty", mode);
            // At scale 1 a widget coordinate is also a pixel coordinate, which the colour check
            // below relies on; the saved picture is rendered at 2.
            const QImage picture = renderWidget(home, 1);
            EXPECT_TRUE(renderWidget(home, 2).save(QDir(folder).filePath(name))) << name.toStdString();
            if (full) {
                // The hovered card's buttons show on its picture, under its shadow too.
                RecordingCard* first = home.libraryPanel()->card(projects[0].folder);
                for (KButton* button : { first->revealButton(), first->trashButton() }) {
                    const QColor fill = button->buttonStyle().fill(false);
                    // The sample lies 3 points in from the button's left edge at half its height,
                    // away from the middle.
                    const QColor shown
                        = picture.pixelColor(button->mapTo(&home, QPoint(3, button->height() / 2)));
                    // The differences of the three channels are added up: 4 in each still passes,
                    // 5 in one and 4 in the others does not.
                    EXPECT_LE(std::abs(shown.red() - fill.red()) + std::abs(shown.green() - fill.green())
                            + std::abs(shown.blue() - fill.blue()),
                        12)
                        << shown.name().toStdString() << " for " << fill.name().toStdString();
                }
            }
            // The set-up column scrolled to its end: its blocks keep the height their wrapped
            // texts need.
            QScrollArea* setupColumn = home.setupColumn();
            setupColumn->verticalScrollBar()->setValue(setupColumn->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            const QWidget* panel = setupColumn->widget();
            // Wrapped text makes the needed height depend on the width, so it is asked for the
            // panel's actual width. A lower panel would cut its texts.
            EXPECT_GE(panel->height(), panel->layout()->heightForWidth(panel->width()));
            const QString scrolled
                = QStringLiteral("home-%1-%2-scrolled.png").arg(full ? "full" : "empty", mode);
            EXPECT_TRUE(renderWidget(home, 2).save(QDir(folder).filePath(scrolled)))
                << scrolled.toStdString();
        }
    }
    ScopedTheme theme(QStringLiteral("dark"));
    // This picker stands alone: it has no parent, its callback does nothing, and its choices are
    // passed in directly without being set on the model.
    WindowPicker picker(model,
        { windowChoice(1, "Firefox", "Pricing — Tavelo", { 520, 325 }),
            windowChoice(2, "Terminal", "~/work", {}), windowChoice(3, "Files", "Videos", { 520, 300 }),
            windowChoice(4, "Slack", "general", { 520, 340 }) },
        nullptr, [](std::uint32_t) {});
    show(picker, { 720, 520 });
    EXPECT_TRUE(renderWidget(picker, 2).save(QDir(folder).filePath("window-picker-dark.png")));
    std::cout << "Home window pictures: " << folder.toStdString() << "\n";
}
