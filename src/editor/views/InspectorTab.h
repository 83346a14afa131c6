#pragma once

#include "project/EditSettings.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tavelo {

class EditorModel;
class KSection;

// What the inspector's tabs share: the open editor, the column their sections stand in, and the one
// way they change anything: a whole new settings value given to the editor.
class InspectorTab : public QWidget {
    Q_OBJECT
public:
    explicit InspectorTab(EditorModel& model, QWidget* parent = nullptr);

    EditorModel& model() const { return model_; }

protected:
    // Adds a section under the ones before it, with a hairline between them. Returns the widget to
    // hide when the section is not shown (it holds the hairline above the section too).
    QWidget* addSection(KSection* section);

    // Copies the editor's settings, lets `change` alter the copy and hands it back as one change.
    void edit(const std::function<void(EditSettings&)>& change);

private:
    EditorModel& model_;
    QVBoxLayout* column_;
};

} // namespace tavelo
