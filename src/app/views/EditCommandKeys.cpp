#include "app/views/EditCommandKeys.h"

#include "app/AppCommands.h"

#include <QKeyEvent>
#include <QWidget>

namespace tavelo {

EditCommandKeys::EditCommandKeys(AppCommands& commands, QWidget& window, QObject* parent)
    : QObject(parent)
    , commands_(commands)
    , window_(&window)
{
}

bool EditCommandKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!window_ || widget->window() != window_ || !commands_.editCommandsEnabled()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers
        = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool undoOrRedo = key->key() == Qt::Key_Z
        && (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
    if (!undoOrRedo) return false;
    // Left unaccepted at every level of the widget chain, the override fails and
    // the key goes to the window's shortcuts: the Edit menu's items.
    key->ignore();
    return true;
}

} // namespace tavelo
