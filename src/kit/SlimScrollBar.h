#pragma once

class QScrollBar;

namespace tavelo {

// Gives a scroll bar the kit's slim look (a rounded thumb in the tokens, no arrows and no trough)
// in place of the platform style's own, and keeps its colours following the theme.
void makeSlimScrollBar(QScrollBar* bar);

} // namespace tavelo
