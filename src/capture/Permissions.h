#pragma once

#include <QMetaType>

namespace tavelo {

// Whether the application may use a capture device. Linux asks nobody, so only `denied` and
// `authorized` are ever read from the system; the other two keep the set of states a view must
// be ready for.
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

// The capture permissions as last read.
struct Permissions {
    bool screen = false; // an X11 display answers in an X11 session, the ScreenCast portal on Wayland
    AuthorizationStatus camera = AuthorizationStatus::notDetermined;
    AuthorizationStatus microphone = AuthorizationStatus::notDetermined;

    friend bool operator==(const Permissions&, const Permissions&) = default;
};

} // namespace tavelo

Q_DECLARE_METATYPE(tavelo::Permissions)
