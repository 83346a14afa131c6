#pragma once

#include "capture/X11Connection.h"

#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavelo {

// The presses of the left button on an X server, as they happen: XInput 2 raw button events on the
// root window, which the server sends for every press, whatever window it lands on and however
// short it is (a sampled button state misses a press that begins and ends between two samples).
// Each press comes with the server's own time of it, put on the take's clock (hostTime()), so a
// press read late is still placed where it happened. Listens from construction on, so it can be
// made on one thread and handed to the one that reads it; owned by one thread at a time; its own
// connection.
class X11ButtonPresses {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // An empty name means $DISPLAY.
    explicit X11ButtonPresses(const QString& displayName);
    ~X11ButtonPresses();
    X11ButtonPresses(const X11ButtonPresses&) = delete;
    X11ButtonPresses& operator=(const X11ButtonPresses&) = delete;

    // False when the server could not be reached or has no XInput 2.
    bool isListening() const { return listening_; }

    // Waits until a press arrives or `deadline` passes, and gives the host times of the presses
    // that came. Without a server to listen to, it only waits.
    std::vector<double> wait(Deadline deadline);
    // The presses the server had made by now, without waiting for more.
    std::vector<double> pending();

    // Where the server's time (milliseconds, wrapping at 2^32) of `reference` was `hostAt`, the
    // host time of `time`.
    static double hostTimeOf(std::uint32_t time, std::uint32_t reference, double hostAt);

private:
    bool listen();
    void drain();
    void handle(const xcb_generic_event_t* event);
    std::uint32_t logicalButton(std::uint16_t device, std::uint32_t physical);
    // Reads the server's time now through a property change on our own window (the one way X
    // tells a client its time), bounded in time.
    bool syncClock();
    bool waitForReadable(Deadline deadline);

    X11Connection x11_;
    xcb_connection_t* const connection_;
    xcb_window_t clockWindow_ = XCB_NONE;
    std::uint8_t inputOpcode_ = 0;
    bool listening_ = false;

    struct ClockReference {
        std::uint32_t server = 0;
        double host = 0;
    };
    std::optional<ClockReference> clock_;
    double syncSentAt_ = 0;
    bool syncAnswered_ = false;
    Deadline nextSync_ {};
    std::vector<double> presses_;
    // Server times of presses read before the first clock reading.
    std::vector<std::uint32_t> untimed_;
};

} // namespace tavelo
