#pragma once

#include <memory>

namespace tavelo {

class AbstractDemoBrowser;

// Makes the auto demo's browsers and places their windows. "Front" and "back" raise or lower the
// window and keep it above or below the others; neither moves it. The real one works on the demo
// browser's X11 window; tests record the calls.
class BrowserWindows {
public:
    virtual ~BrowserWindows() = default;

    // A new demo browser: interactive (a titled window to sign in with) or the background one.
    // Its window is not shown yet.
    virtual std::shared_ptr<AbstractDemoBrowser> make(bool interactive) = 0;
    // Takes the window off the screen (the page stays loaded).
    virtual void orderOut(AbstractDemoBrowser& browser) = 0;
    virtual void orderFront(AbstractDemoBrowser& browser) = 0;
    virtual void orderBack(AbstractDemoBrowser& browser) = 0;
    // Puts the window's bottom-left corner on the bottom-left of the screen's available area.
    virtual void moveToScreenCorner(AbstractDemoBrowser& browser) = 0;
    // Shows the window in front of every other, focused, for the user to sign in.
    virtual void presentForSignIn(AbstractDemoBrowser& browser) = 0;
};

} // namespace tavelo
