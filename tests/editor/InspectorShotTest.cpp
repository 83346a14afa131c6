/*
 * Renders the inspector to PNG files in the light and the dark theme, first each tab alone and
 * then the column inside the whole editor view. One editor model is set up once on a generated
 * movie, with an avatar, captions and two zooms, and is shared by views that are built anew for
 * each theme. The assertions guard the waits, the saves and the column's place and size; no pixels
 * are compared.
 */
#include "EditorTestSupport.h"
#include "ShotSupport.h"

#include "editor/PreviewPlayer.h"
#include "editor/views/EditorView.h"
#include "editor/views/InspectorView.h"
#include "editor/views/PresenterTab.h"
#include "home/LibraryFixture.h"
#include "kit/KitTestEnvironment.h"
#include "media/MovieWriter.h"

#include <QScrollArea>
#include <QTest>

#include <iostream>

using namespace tavelo;
using namespace tavelo::test;

// The three tabs in both themes, 328 points wide and tall enough to show every row: for a person
// to look at.
TEST(InspectorShot, RendersTheTabsInBothThemes)
{
    QTemporaryDir dir;
    Project project;
    project.folder = dir.filePath("Product tour");
    ASSERT_TRUE(QDir().mkpath(project.folder));
    project.meta.pixelWidth = 1280;
    project.meta.pixelHeight = 800;
    project.meta.duration = 8;
    ASSERT_TRUE(writeProgramMovie(project.screenMoviePath(), { 1280, 800 }, 8, 5));

    EditorWorld world;
    auto editor = openEditor(project, world.services());
    ASSERT_TRUE(editor->isReady());
    EditSettings settings = editor->settings();
    settings.overlayMode = OverlayMode::avatar;
    settings.avatarIndex = 6;
    settings.captionsEnabled = true;
    // The third caption starts at 65.4 s, far past the 8 s recording, so the list also holds a
    // time above one minute and a long text.
    settings.captions = {
        CaptionItem { QUuid::createUuid(), 0.4, 2.5, "Open the dashboard and pick this month's report" },
        CaptionItem { QUuid::createUuid(), 2.5, 4.8, "Filter it by team" },
        CaptionItem { QUuid::createUuid(), 65.4, 68,
            "Then export it as a PDF and share the link with everyone who asked" },
    };
    const ZoomRegion zoom { QUuid::createUuid(), 1.0, 3.2, 0.3, 0.35, 2.0 };
    settings.zooms = { zoom, ZoomRegion { QUuid::createUuid(), 5, 6.5, 0.5, 0.5, 1.6 } };
    editor->setSettings(settings);
    editor->setSelectedZoom(zoom.id);
    // The selected zoom's still picture is made after the selection, not during the call. Without
    // this wait the Look shot could be taken before it is there.
    ASSERT_TRUE(spinUntil([&] { return !editor->zoomThumbnail().isNull(); }, 20000));

    const QString folder = screenshotFolder("inspector");
    for (const char* mode : { "light", "dark" }) {
        // Declared before the view, so the view is destroyed first and never outlives the theme it
        // was built under.
        ScopedTheme theme(mode);
        InspectorView inspector(*editor);
        inspector.resize(328, 1180);
        inspector.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
        for (InspectorView::Tab tab :
            { InspectorView::Tab::look, InspectorView::Tab::presenter, InspectorView::Tab::captions }) {
            inspector.setTab(tab);
            QTest::qWait(50);
            if (tab == InspectorView::Tab::presenter) {
                // Let the presenters on screen arrive from the worker threads.
                AvatarGrid* grid = inspector.presenterTab()->avatarPicker()->grid();
                // Paints at once instead of waiting for the event loop to get to it.
                grid->repaint();
                ASSERT_TRUE(spinUntil([&] { return grid->hasPicture(0) && grid->hasPicture(19); }, 20000));
            }
            // Only pictures 0 and 19 are waited for explicitly; this pause gives whatever else is
            // still changing time to settle.
            QTest::qWait(300);
            const QImage shot = renderWidget(inspector, 2.0);
            const QString name = InspectorView::tabLabel(tab).toLower();
            // The tab's label and the theme make the name, as in inspector-look-light.png, so no
            // shot overwrites another of the same run.
            ASSERT_TRUE(shot.save(folder + QStringLiteral("/inspector-%1-%2.png").arg(name, mode)));
        }
    }
    std::cout << "Inspector screenshots: " << folder.toStdString() << std::endl;

    // In its place: the editor window's right-hand column, after the hairline.
    for (const char* mode : { "light", "dark" }) {
        ScopedTheme theme(mode);
        EditorView view(*editor);
        auto* inspector = qobject_cast<InspectorView*>(view.inspector());
        ASSERT_NE(inspector, nullptr);
        EXPECT_EQ(inspector->parentWidget(), view.inspectorSlot());
        EXPECT_EQ(inspector->tab(), InspectorView::Tab::look);
        view.resize(1440, 900);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_EQ(inspector->width(), 328);
        EXPECT_EQ(inspector->height(), view.inspectorSlot()->height());
        // 1.5 s lies inside the first zoom, which runs from 1.0 to 3.2 s.
        editor->seek(1.5);
        ASSERT_TRUE(spinUntil([&] { return !editor->player().latestFrame().isNull(); }, 20000));
        QTest::qWait(300);
        ASSERT_TRUE(
            renderWidget(view, 1.0).save(folder + QStringLiteral("/editor-with-inspector-%1.png").arg(mode)));
    }
}
