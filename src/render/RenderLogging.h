#pragma once

#include <QLoggingCategory>

namespace tavelo {

// Soft failures and retries of the render area ("tavelo.render"): quiet unless QT_LOGGING_RULES turns
// them on, for example QT_LOGGING_RULES="tavelo.render.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcRender)

} // namespace tavelo
