#pragma once

#include "EditorTestSupport.h"

#include "editor/views/InspectorView.h"
#include "kit/KSegmented.h"
#include "kit/KSelect.h"
#include "kit/KSlider.h"
#include "kit/SliderRow.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <functional>
#include <memory>

namespace tavelo::test {

// A press, move or release at `pos` in `widget`, sent straight to it.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF pos)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void clickAt(QWidget* widget, QPointF pos)
{
    sendMouse(widget, QEvent::MouseButtonPress, pos);
    sendMouse(widget, QEvent::MouseButtonRelease, pos);
}

// Chooses option `index` of a pull-down as a person does from its menu.
inline void choose(KSelect* select, int index)
{
    std::unique_ptr<QMenu> menu(select->makeMenu());
    menu->actions().at(index)->trigger();
}

inline void chooseSegment(KSegmented* segmented, int index)
{
    clickAt(segmented, segmented->segmentRect(index).center());
}

// Presses a slider row's slider at `fraction` of its width and returns the value that place stands for.
inline double pressSlider(SliderRow* row, double fraction)
{
    KSlider* slider = row->slider();
    const qreal x = fraction * slider->width();
    sendMouse(slider, QEvent::MouseButtonPress, { x, slider->height() / 2.0 });
    sendMouse(slider, QEvent::MouseButtonRelease, { x, slider->height() / 2.0 });
    return KSlider::valueAt(x, slider->width(), slider->thumb(), slider->lower(), slider->upper());
}

// An inspector on a generated recording opened in a real editor, laid out in a 328-point column.
class InspectorTest : public ::testing::Test {
protected:
    void open(double seconds = 10)
    {
        recording = std::make_unique<EditorRecording>(seconds);
        ASSERT_TRUE(recording->ok);
        prepare(recording->project);
        EditorServices services = world.services();
        adjust(services);
        editor = openEditor(recording->project, std::move(services));
        ASSERT_TRUE(editor->isReady());
        inspector = std::make_unique<InspectorView>(*editor);
        inspector->resize(328, 1400);
        inspector->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
        layOut();
    }

    // Called with the project before the editor opens it.
    virtual void prepare(Project&) { }
    // Called with the editor's services before it opens.
    virtual void adjust(EditorServices&) { }

    // Settles the layout after rows were shown or hidden.
    void layOut()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    void change(const std::function<void(EditSettings&)>& edit)
    {
        EditSettings settings = editor->settings();
        edit(settings);
        editor->setSettings(settings);
        layOut();
    }

    // Lets the next change start an undo step of its own.
    void pause() { world.clock.advance(1); }

    ZoomRegion addZoom(double start, double end, double scale = 2)
    {
        const ZoomRegion zoom { QUuid::createUuid(), start, end, 0.5, 0.5, scale };
        change([&](EditSettings& s) { s.zooms.push_back(zoom); });
        return zoom;
    }

    EditorWorld world;
    std::unique_ptr<EditorRecording> recording;
    std::unique_ptr<EditorModel> editor;
    std::unique_ptr<InspectorView> inspector;
};

} // namespace tavelo::test
