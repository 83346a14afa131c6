#pragma once

#include <QLoggingCategory>

// Soft failures of the editor ("tavelo.editor"): quiet unless QT_LOGGING_RULES turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcEditor)
