#pragma once

#include <QMetaType>
#include <QString>

namespace tavelo {

// A permission the user asked to allow that Linux cannot grant by a prompt: what to do instead,
// shown in a window-modal box titled like the permission's row. Empty while no box is shown.
struct AccessHelp {
    QString title;
    QString text;

    bool isEmpty() const { return title.isEmpty() && text.isEmpty(); }
    friend bool operator==(const AccessHelp&, const AccessHelp&) = default;
};

} // namespace tavelo

Q_DECLARE_METATYPE(tavelo::AccessHelp)
