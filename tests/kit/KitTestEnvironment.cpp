#include "KitTestEnvironment.h"

#include "kit/Theme.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <QLayout>
#include <QPainter>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavelo::test {

namespace {

// Settings and the theme must point at the temporary home before anything touches them, so this
// is set up before the first test (and before Theme::shared() exists).
class KitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        home_ = std::make_unique<TempHome>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_->path() + "/.config");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home_->path() + "/.config");
    }
    void TearDown() override { home_.reset(); }
    QString path() const { return home_ ? home_->path() : QString(); }

private:
    std::unique_ptr<TempHome> home_;
};

KitEnvironment* environment
    = static_cast<KitEnvironment*>(::testing::AddGlobalTestEnvironment(new KitEnvironment));

} // namespace

QString kitTestHome()
{
    return environment->path();
}

ScopedTheme::ScopedTheme(const QString& storedMode, bool systemDark)
    : savedMode_(Theme::shared().storedMode())
    , savedDark_(Theme::shared().systemAppearance() == Appearance::dark)
{
    Theme::shared().setSystemAppearance(systemDark ? Appearance::dark : Appearance::light);
    Theme::shared().setStoredMode(storedMode);
}

ScopedTheme::~ScopedTheme()
{
    Theme::shared().setSystemAppearance(savedDark_ ? Appearance::dark : Appearance::light);
    Theme::shared().setStoredMode(savedMode_);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    return waitUntil<const std::function<bool()>&>(done, std::chrono::milliseconds(timeoutMs));
}

QImage renderWidget(QWidget& widget, qreal scale)
{
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

} // namespace tavelo::test
