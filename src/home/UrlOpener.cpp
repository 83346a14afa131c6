#include "home/UrlOpener.h"

#include <QDesktopServices>

namespace tavelo {

void DesktopUrlOpener::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

} // namespace tavelo
