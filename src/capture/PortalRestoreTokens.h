#pragma once

#include "capture/SourceKind.h"

#include <QString>

class QSettings;

namespace tavelo {

// The desktop's restore tokens, one per kind of source, so its chooser appears at the first take
// of a kind and not at every one. The portal hands out a new token with every session and the
// old one stops working, so each take's token replaces the last.
class PortalRestoreTokens {
public:
    explicit PortalRestoreTokens(QSettings& settings);

    // Empty when there is none (the chooser will ask).
    QString token(SourceKind kind) const;
    // An empty token forgets the kind's.
    void keep(SourceKind kind, const QString& token);

private:
    QSettings& settings_;
};

} // namespace tavelo
