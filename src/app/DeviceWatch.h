#pragma once

#include <QObject>

namespace tavelo {

// Tells when the capture devices may have changed while the application runs: a microphone or a
// camera connected or removed, the sound server gone or back. Lives on the GUI thread and emits
// `changed` there; what changed is read again through the probe.
class DeviceWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void changed();
};

} // namespace tavelo
