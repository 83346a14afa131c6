#pragma once

#include <QString>

namespace tavelo {

// Cleans a model-written spoken line: drops reasoning blocks, markup characters and stock
// openers, joins lines, shortens long lines to a sentence and capitalises the first letter.
// May return an empty text. Pure; safe on any thread.
QString cleanNarration(const QString& line);

} // namespace tavelo
