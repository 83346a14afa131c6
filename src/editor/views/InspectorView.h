#pragma once

#include <QWidget>

class QScrollArea;

namespace tavelo {

class CaptionsTab;
class EditorModel;
class KSegmented;
class LookTab;
class PresenterTab;

// The editor's right-hand panel: a tab bar (Look, Presenter, Captions) over the chosen tab's
// sections, which scroll. It keeps nothing of the project: every control shows the editor's
// settings and hands each change back as a whole new settings value. The editor window makes a new
// one for each project, so it always opens on Look.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { look, presenter, captions };

    explicit InspectorView(EditorModel& model, QWidget* parent = nullptr);

    Tab tab() const { return tab_; }
    // Shows another tab at once.
    void setTab(Tab tab);

    KSegmented* tabBar() const { return tabBar_; }
    QScrollArea* scrollArea() const { return scroll_; }
    LookTab* lookTab() const { return look_; }
    PresenterTab* presenterTab() const { return presenter_; }
    CaptionsTab* captionsTab() const { return captions_; }

    // "Look", "Presenter", "Captions".
    static QString tabLabel(Tab tab);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tab tab_ = Tab::look;
    KSegmented* tabBar_;
    QScrollArea* scroll_;
    LookTab* look_;
    PresenterTab* presenter_;
    CaptionsTab* captions_;
};

} // namespace tavelo
