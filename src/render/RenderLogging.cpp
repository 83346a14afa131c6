/*
 * Defines the logging category for rendering, letting warnings and worse through by default.
 */
#include "render/RenderLogging.h"

namespace tavelo {

Q_LOGGING_CATEGORY(lcRender, "tavelo.render", QtWarningMsg)

} // namespace tavelo
