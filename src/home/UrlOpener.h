#pragma once

#include <QUrl>

namespace tavelo {

// Hands an address to the desktop (a mailto: link opens the user's mail application). Views get
// one by reference so tests can stand in for the desktop.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void openUrl(const QUrl& url) = 0;
};

// Opens addresses with the desktop's default handler.
class DesktopUrlOpener final : public UrlOpener {
public:
    void openUrl(const QUrl& url) override;
};

} // namespace tavelo
