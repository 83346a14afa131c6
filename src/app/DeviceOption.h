#pragma once

#include <QMetaType>
#include <QString>

#include <vector>

namespace tavelo {

// One camera or microphone offered in the device pickers. A camera's id is its V4L2 device path,
// a microphone's its PulseAudio source name: what the capture engine opens.
struct DeviceOption {
    QString id;
    QString name;

    friend bool operator==(const DeviceOption&, const DeviceOption&) = default;
};

} // namespace tavelo

Q_DECLARE_METATYPE(std::vector<tavelo::DeviceOption>)
