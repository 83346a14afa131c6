#pragma once

#include "kit/Tokens.h"

namespace tavelo {

// The recording panel and the area selector float over whatever is on the screen, so they keep
// the dark appearance of the tokens whatever the application's theme: near-black glass, light
// text, the danger red for recording.
inline QColor hudColor(Token token, qreal opacity = 1.0)
{
    return tokenColor(token, Appearance::dark, opacity);
}

} // namespace tavelo
