/*
 * Runs the X11 window listing against real windows on private X servers. A test opens windows
 * through ClientWindows, waits in settle() until they are in place, calls listX11Windows and finds
 * its own windows in the result by id. That order matters: window requests take effect
 * asynchronously, so a listing made before settle() could miss some. The WindowListTest cases
 * share one desktop with openbox, while the last test starts a bare server to cover the listing
 * without a window manager.
 */
#include "app/X11Clients.h"
#include "app/X11WindowList.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include <unistd.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// Another program's process id, as the window manager would read it from a window.
constexpr std::uint32_t kOtherProgram = 1;

// A set, because callers ask only whether an id was offered; order and repeats are lost here.
std::set<std::uint32_t> idsOf(const WindowListing& listing)
{
    std::set<std::uint32_t> ids;
    for (const WindowChoice& choice : listing.choices)
        ids.insert(choice.id);
    return ids;
}

// The result points into the listing, so it must not outlive it. Null means the id was not
// offered, which is why callers assert on it before reading fields.
const WindowChoice* choiceOf(const WindowListing& listing, std::uint32_t id)
{
    const auto found = std::find_if(
        listing.choices.begin(), listing.choices.end(), [&](const WindowChoice& c) { return c.id == id; });
    return found == listing.choices.end() ? nullptr : &*found;
}

// One desktop for the suite: each test's windows go when its ClientWindows does.
class WindowListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new PrivateDesktop(true); }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the bodies use the display without
        // checking it again.
        if (desktop.display().isEmpty()) GTEST_SKIP() << "no private X server with openbox";
    }
    static inline PrivateDesktop* shared = nullptr;
    // googletest builds a fixture for each test after SetUpTestSuite has run, so shared is already
    // set when this reference is bound.
    PrivateDesktop& desktop = *shared;
};

} // namespace

TEST_F(WindowListTest, OffersViewableNormalWindowsOfOtherProgramsOfTheMinimumSize)
{
    ClientWindows windows(desktop.display());
    // Fields a case leaves out keep ClientWindow's defaults. The last three cases pin the size
    // limit from both sides: 239 is one pixel too narrow, 159 one too low, and 240 × 160 just
    // enough.
    const struct {
        const char* name;
        ClientWindow client;
        bool offered;
    } cases[] = {
        { "no type", { .pid = kOtherProgram }, true },
        { "normal", { .type = "_NET_WM_WINDOW_TYPE_NORMAL", .pid = kOtherProgram }, true },
        { "dialog", { .type = "_NET_WM_WINDOW_TYPE_DIALOG", .pid = kOtherProgram }, true },
        { "no process id", {}, true },
        { "dock", { .type = "_NET_WM_WINDOW_TYPE_DOCK", .pid = kOtherProgram }, false },
        { "desktop", { .type = "_NET_WM_WINDOW_TYPE_DESKTOP", .pid = kOtherProgram }, false },
        { "toolbar", { .type = "_NET_WM_WINDOW_TYPE_TOOLBAR", .pid = kOtherProgram }, false },
        { "menu", { .type = "_NET_WM_WINDOW_TYPE_MENU", .pid = kOtherProgram }, false },
        { "utility", { .type = "_NET_WM_WINDOW_TYPE_UTILITY", .pid = kOtherProgram }, false },
        { "splash", { .type = "_NET_WM_WINDOW_TYPE_SPLASH", .pid = kOtherProgram }, false },
        { "notification", { .type = "_NET_WM_WINDOW_TYPE_NOTIFICATION", .pid = kOtherProgram }, false },
        { "override-redirect", { .pid = kOtherProgram, .overrideRedirect = true }, false },
        { "minimised", { .pid = kOtherProgram, .minimised = true }, false },
        { "this program's own", { .pid = std::uint32_t(::getpid()) }, false },
        { "239 × 400", { .rect = { 60, 60, 239, 400 }, .pid = kOtherProgram }, false },
        { "240 × 159", { .rect = { 60, 60, 240, 159 }, .pid = kOtherProgram }, false },
        { "exactly 240 × 160", { .rect = { 60, 60, 240, 160 }, .pid = kOtherProgram }, true },
    };
    // Filled in the order of the cases, so ids[i] is the window of cases[i].
    std::vector<std::uint32_t> ids;
    for (const auto& c : cases)
        ids.push_back(windows.add(c.client));
    ASSERT_TRUE(windows.settle());

    const WindowListing listing = listX11Windows(desktop.display(), ::getpid());
    // Checked first, since a failed listing with no choices would satisfy each case that expects
    // its window to be left out.
    ASSERT_TRUE(listing.listed);
    const std::set<std::uint32_t> offered = idsOf(listing);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(offered.count(ids[i]) == 1, cases[i].offered) << cases[i].name;
}

// The cases follow the fallbacks in order. The program's name comes from the window class, then
// the command of its process, then "App"; the title comes from _NET_WM_NAME, then WM_NAME, then
// the program's name.
TEST_F(WindowListTest, NamesProgramsAndTitlesFromTheirProperties)
{
    QProcess program;
    // A real child process, so that its id leads to a known command name. It has to be running
    // still when the windows are listed.
    program.start(QStringLiteral("sleep"), { QStringLiteral("60") });
    ASSERT_TRUE(program.waitForStarted());
    const auto programPid = std::uint32_t(program.processId());

    ClientWindows windows(desktop.display());
    const struct {
        const char* name;
        ClientWindow client;
        const char* app;
        QString title;
    } cases[] = {
        { "class and UTF-8 title",
            { .wmClass = "Firefox", .netName = QStringLiteral("Docs \u2014 Caf\u00E9") }, "Firefox",
            QStringLiteral("Docs \u2014 Caf\u00E9") },
        { "process command and WM_NAME", { .pid = programPid, .wmName = "Plain title" }, "sleep",
            QStringLiteral("Plain title") },
        { "UTF-8 title before WM_NAME",
            { .wmClass = "Term", .netName = QStringLiteral("New"), .wmName = "Old" }, "Term",
            QStringLiteral("New") },
        { "no title: the program's name", { .wmClass = "Term" }, "Term", QStringLiteral("Term") },
        { "nothing known", {}, "App", QStringLiteral("App") },
    };
    std::vector<std::uint32_t> ids;
    for (const auto& c : cases)
        ids.push_back(windows.add(c.client));
    ASSERT_TRUE(windows.settle());

    const WindowListing listing = listX11Windows(desktop.display(), ::getpid());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const WindowChoice* choice = choiceOf(listing, ids[i]);
        // A failed assertion leaves the test here, before the kill below; QProcess's destructor
        // then ends the child.
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->app, QString::fromLatin1(cases[i].app));
        EXPECT_EQ(choice->title, cases[i].title);
    }
    program.kill();
    program.waitForFinished();
}

TEST_F(WindowListTest, FrontWindowsFirstAndAtMost24)
{
    ClientWindows windows(desktop.display());
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 30; ++i) {
        ids.push_back(windows.add({ .rect = { 20 + i * 10, 20 + i * 10, 300, 200 }, .pid = kOtherProgram }));
        // One at a time, so the window manager stacks each above the last.
        ASSERT_TRUE(windows.settle());
    }
    const WindowListing listing = listX11Windows(desktop.display(), ::getpid());
    ASSERT_EQ(listing.choices.size(), 24u);
    // ids[29] was added last and is in front, so it must be choice 0. Choice 23 is then ids[6],
    // and the six windows furthest back, ids[0] to ids[5], are the ones dropped.
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(listing.choices[i].id, ids[29 - i]) << i;
}

TEST_F(WindowListTest, ThumbnailsAre520WideInTheWindowsProportions)
{
    // The height is 520 × height / width with the fraction dropped, and at least 2. So 1000 × 5
    // gives 2.6 and becomes 2, 240 × 160 gives 346.7 and becomes 346, and 60000 × 160 gives 1.4
    // but is raised to 2.
    const struct {
        QSize window, thumbnail;
    } sizes[] = {
        { { 1000, 400 }, { 520, 208 } },
        { { 60000, 160 }, { 520, 2 } },
        { { 1000, 6 }, { 520, 3 } },
        { { 1000, 5 }, { 520, 2 } },
        { { 240, 160 }, { 520, 346 } },
    };
    for (const auto& s : sizes)
        EXPECT_EQ(thumbnailSize(s.window), s.thumbnail) << s.window.width() << "x" << s.window.height();

    ClientWindows windows(desktop.display());
    const std::uint32_t red = windows.add(
        { .rect = { 100, 100, 1000, 400 }, .colour = QColor(220, 30, 30), .pid = kOtherProgram });
    // Partly off the screen's right edge: the part off screen comes out black.
    const std::uint32_t green = windows.add(
        { .rect = { 1080, 500, 400, 200 }, .colour = QColor(30, 200, 60), .pid = kOtherProgram });
    ASSERT_TRUE(windows.settle());
    const WindowListing listing = listX11Windows(desktop.display(), ::getpid());

    const WindowChoice* wide = choiceOf(listing, red);
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->image.size(), QSize(520, 208));
    const QColor middle = wide->image.pixelColor(260, 104);
    EXPECT_NEAR(middle.red(), 220, 4);
    EXPECT_NEAR(middle.green(), 30, 4);

    const WindowChoice* cut = choiceOf(listing, green);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->image.size(), QSize(520, 260));
    // 400 pixels become 520, so thumbnail column 60 is window column 46, at 1126 on the screen.
    // Column 500 below is window column 384, at 1464 and thus beyond the edge.
    EXPECT_NEAR(cut->image.pixelColor(60, 130).green(), 200, 4);
    // openbox keeps the window where asked, so about half of it lies past the 1280-pixel edge: the
    // window's own picture holds that half too.
    EXPECT_NEAR(cut->image.pixelColor(500, 130).green(), 200, 4);
}

// Fault: thumbnails were read from the screen, so they were black where other windows covered the
// window, and all black for a window wholly covered.
TEST_F(WindowListTest, ThumbnailsShowTheWindowItselfWhereOthersCoverIt)
{
    const QColor red(220, 30, 30), blue(30, 30, 220);
    ClientWindows windows(desktop.display());
    // Spans 100 to 500 across and 100 to 400 down, wholly inside the later cover, which spans 50
    // to 800 and 50 to 450. The second window starts at 600, so the cover hides its columns up to
    // 800.
    const std::uint32_t hidden
        = windows.add({ .rect = { 100, 100, 400, 300 }, .colour = red, .pid = kOtherProgram });
    const std::uint32_t half
        = windows.add({ .rect = { 600, 100, 400, 300 }, .colour = blue, .pid = kOtherProgram });
    // Both must be stacked before the cover is added, or it might not end up above them.
    ASSERT_TRUE(windows.settle());
    // Over all of the first and the left half of the second.
    windows.add({ .rect = { 50, 50, 750, 400 }, .colour = QColor(30, 200, 60), .pid = kOtherProgram });
    ASSERT_TRUE(windows.settle());
    const WindowListing listing = listX11Windows(desktop.display(), ::getpid());

    for (const auto& [id, colour] : { std::pair(hidden, red), std::pair(half, blue) }) {
        const WindowChoice* choice = choiceOf(listing, id);
        ASSERT_TRUE(choice);
        ASSERT_EQ(choice->image.size(), QSize(520, 390));
        // Left, middle and right of the picture. In the half-covered window, 20 falls at screen
        // column 615, under the cover, and 500 at 984, clear of it. The colours must match
        // exactly, with no tolerance.
        for (const QPoint at : { QPoint(20, 195), QPoint(260, 195), QPoint(500, 195) })
            EXPECT_EQ(choice->image.pixelColor(at), colour) << at.x() << " of " << id;
    }
}

// A program that redraws what was hidden only a while after it is asked to (as a busy program
// does) still gets its own picture, not the black the server first puts where it was covered.
TEST_F(WindowListTest, ThumbnailOfACoveredWindowWaitsForItsProgramToRedrawIt)
{
    const QColor red(220, 30, 30);
    SlowPaintWindow window(QRect(100, 100, 400, 300), red, true, desktop.display());
    ClientWindows windows(desktop.display());
    windows.add({ .rect = { 50, 50, 750, 500 }, .colour = QColor(30, 200, 60), .pid = kOtherProgram });
    // Waits only for the cover, as settle() looks just at windows added through the same
    // ClientWindows.
    ASSERT_TRUE(windows.settle());
    QTimer painter;
    // The timer fires only while this thread processes events, so the repaints depend on the loop
    // below.
    QObject::connect(&painter, &QTimer::timeout, [&] { window.paint(); });
    painter.start(100);
    // Listed off this thread, whose event loop plays the program.
    WindowListing listing;
    std::atomic<bool> listed = false;
    // The display name is captured by value, so the thread has its own copy; the listing is
    // written through a reference and must not be read here until the thread is done.
    std::thread lister([&, display = desktop.display()] {
        listing = listX11Windows(display, ::getpid());
        listed = true;
    });
    // Joining straight away would block this thread and stop the repaints the listing is waiting
    // for. The flag is set after the listing is stored, so the loop ends only once the result is
    // complete.
    while (!listed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    lister.join();
    painter.stop();
    const WindowChoice* choice = choiceOf(listing, window.id());
    ASSERT_TRUE(choice);
    ASSERT_FALSE(choice->image.isNull());
    EXPECT_EQ(choice->image.pixelColor(260, choice->image.height() / 2), red);
}

// With no client list to read, the listing has to go by the top-level windows themselves: still
// front to back, and still without the override-redirect one.
TEST(WindowList, WithoutAWindowManagerTheTopLevelWindowsAreTheClients)
{
    PrivateDesktop bare(false);
    if (bare.display().isEmpty()) GTEST_SKIP() << "no private X server";
    ClientWindows windows(bare.display());
    const std::uint32_t below = windows.add({ .pid = kOtherProgram });
    const std::uint32_t above = windows.add({ .rect = { 200, 200, 400, 300 }, .wmClass = "Above" });
    windows.add({ .rect = { 300, 300, 400, 300 }, .overrideRedirect = true });
    // Without a window manager this waits just until the windows are viewable.
    ASSERT_TRUE(windows.settle());
    const WindowListing listing = listX11Windows(bare.display(), ::getpid());
    ASSERT_TRUE(listing.listed);
    ASSERT_EQ(listing.choices.size(), 2u);
    EXPECT_EQ(listing.choices[0].id, above);
    EXPECT_EQ(listing.choices[0].app, QStringLiteral("Above"));
    EXPECT_EQ(listing.choices[1].id, below);

    // With no server to connect to, listed is false, which tells a failure from a desktop that has
    // no windows to offer.
    EXPECT_FALSE(listX11Windows(QStringLiteral(":65000"), ::getpid()).listed);
}
