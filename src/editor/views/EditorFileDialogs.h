#pragma once

#include "editor/EditorServices.h"

namespace tavelo {

// The editor's file choosers as the desktop's file dialogs, window-modal on the active window, so
// the event loop (and the preview) keeps running while one is open.
class EditorFileDialogs : public EditorDialogs {
public:
    QCoro::Task<std::optional<QString>> chooseBackgroundImage() override;
    QCoro::Task<std::optional<QString>> chooseExportDestination(QString suggestedName, bool gif) override;
};

} // namespace tavelo
