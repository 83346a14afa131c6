#include "capture/X11ButtonPresses.h"

#include "capture/CaptureLogging.h"
#include "capture/HostTime.h"
#include "capture/XcbReply.h"

#include <xcb/xinput.h>

#include <poll.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

namespace tavelo {

namespace {

// The server's clock is read again this often, so that a server whose clock runs at another rate
// than ours (another machine's) still puts presses within a millisecond or two of their moment.
constexpr std::chrono::seconds kClockSyncInterval { 2 };
constexpr std::chrono::seconds kLongestClockSync { 1 };

} // namespace

X11ButtonPresses::X11ButtonPresses(const QString& displayName)
    : x11_(displayName)
    , connection_(x11_.get())
{
    if (x11_.hasError()) return;
    listening_ = listen();
    if (!listening_)
        qCInfo(lcCapture) << "the display has no XInput 2: presses of the pointer are not recorded";
}

X11ButtonPresses::~X11ButtonPresses() = default;

double X11ButtonPresses::hostTimeOf(std::uint32_t time, std::uint32_t reference, double hostAt)
{
    // The difference as a signed count of milliseconds is right across the wrap of the server's
    // 32-bit clock.
    return hostAt + double(std::int32_t(time - reference)) / 1000.0;
}

bool X11ButtonPresses::listen()
{
    xcb_connection_t* c = connection_;
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
    if (!input || !input->present) return false;
    inputOpcode_ = input->major_opcode;
    // Raw events need the client to say it speaks XInput 2.
    auto version
        = xcbReply(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
    if (!version || version->major_version < 2) return false;

    clockWindow_ = xcb_generate_id(c);
    const std::uint32_t events[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_create_window(c, 0, clockWindow_, x11_.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection { { XCB_INPUT_DEVICE_ALL_MASTER, 1 }, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS };
    auto* error
        = xcb_request_check(c, xcb_input_xi_select_events_checked(c, x11_.root(), 1, &selection.head));
    if (error) {
        std::free(error);
        return false;
    }
    return true;
}

std::vector<double> X11ButtonPresses::wait(Deadline deadline)
{
    if (!listening_ || xcb_connection_has_error(connection_)) {
        std::this_thread::sleep_until(deadline);
        return {};
    }
    if (std::chrono::steady_clock::now() >= nextSync_) syncClock();
    drain();
    while (presses_.empty() && std::chrono::steady_clock::now() < deadline) {
        if (!waitForReadable(deadline)) break;
        drain();
    }
    return std::exchange(presses_, {});
}

std::vector<double> X11ButtonPresses::pending()
{
    if (!listening_) return {};
    // Everything the server made before it answers this has been sent to us by then.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    drain();
    if (!untimed_.empty()) syncClock();
    return std::exchange(presses_, {});
}

bool X11ButtonPresses::waitForReadable(Deadline deadline)
{
    using namespace std::chrono;
    const auto left = duration_cast<microseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd descriptor { xcb_get_file_descriptor(connection_), POLLIN, 0 };
    const timespec timeout { time_t(left.count() / 1000000), long(left.count() % 1000000) * 1000 };
    return ::ppoll(&descriptor, 1, &timeout, nullptr) > 0;
}

void X11ButtonPresses::drain()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handle(event);
        std::free(event);
    }
}

void X11ButtonPresses::handle(const xcb_generic_event_t* event)
{
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (changed->window != clockWindow_) return;
        const double now = hostTime();
        // The server stamped the change somewhere between our request and its answer.
        clock_ = ClockReference { changed->time, (syncSentAt_ + now) / 2 };
        syncAnswered_ = true;
        return;
    }
    if (type != XCB_GE_GENERIC) return;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != inputOpcode_ || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS) return;
    const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
    if (logicalButton(press->sourceid, press->detail) != 1) return;
    if (clock_)
        presses_.push_back(hostTimeOf(press->time, clock_->server, clock_->host));
    else if (nextSync_ == Deadline {})
        untimed_.push_back(press->time); // timed by the first reading of the server's clock
    else
        presses_.push_back(hostTime());
}

std::uint32_t X11ButtonPresses::logicalButton(std::uint16_t device, std::uint32_t physical)
{
    // Raw events carry the device's own button number; the device's button map (a left-handed
    // mouse's) makes it the button the user means. Read at each press, which is rare, so a map
    // changed during the take counts at once.
    auto mapping = xcbReply(xcb_input_get_device_button_mapping_reply(
        connection_, xcb_input_get_device_button_mapping(connection_, std::uint8_t(device)), nullptr));
    if (!mapping || physical < 1 || physical > mapping->map_size) return physical;
    return xcb_input_get_device_button_mapping_map(mapping.get())[physical - 1];
}

bool X11ButtonPresses::syncClock()
{
    using namespace std::chrono;
    syncAnswered_ = false;
    syncSentAt_ = hostTime();
    // Appending nothing changes nothing but still makes the server announce the change, with its
    // time.
    xcb_change_property(
        connection_, XCB_PROP_MODE_APPEND, clockWindow_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
    const Deadline deadline = steady_clock::now() + kLongestClockSync;
    drain();
    while (!syncAnswered_ && waitForReadable(deadline))
        drain();
    if (nextSync_ == Deadline {} && !clock_)
        qCInfo(lcCapture) << "the display did not tell its time: presses are timed as they are read";
    nextSync_ = steady_clock::now() + kClockSyncInterval;
    // The presses made before the server first told its time.
    for (std::uint32_t time : untimed_)
        presses_.push_back(clock_ ? hostTimeOf(time, clock_->server, clock_->host) : hostTime());
    untimed_.clear();
    return syncAnswered_;
}

} // namespace tavelo
