#pragma once

#include "kit/ThemeMode.h"
#include "kit/Tokens.h"

#include <QDBusVariant>
#include <QObject>

namespace tavelo {

// The process's appearance: the "themeMode" setting applied to the desktop's preference. Tokens
// resolve against it while painting, so a change repaints every open window as it stands.
class Theme : public QObject {
    Q_OBJECT
public:
    // The one theme of the process, made on first use on the GUI thread. It reads "themeMode" and
    // the desktop preference, and follows the desktop's later changes.
    static Theme& shared();

    // The "themeMode" key of the application's settings and its value when absent.
    static QString settingsKey();
    static QString defaultMode();

    // The stored "themeMode" string as it stands (not checked), "system" when absent.
    QString storedMode() const { return storedMode_; }
    // Writes `mode` to "themeMode" and applies it.
    void setStoredMode(const QString& mode);
    // Reads "themeMode" again (after another writer changed the settings).
    void reloadSetting();

    Appearance systemAppearance() const { return systemAppearance_; }
    // The desktop's preference changed (or a test stands in for the desktop).
    void setSystemAppearance(Appearance appearance);

    // The appearance every token resolves against now.
    Appearance appearance() const { return appearance_; }
    bool isDark() const { return appearance_ == Appearance::dark; }

    // Exactly "light" forces light and exactly "dark" forces dark; any other stored string,
    // "system" included, follows the desktop.
    static Appearance resolve(const QString& storedMode, Appearance systemAppearance);

signals:
    // The stored mode or the resolved appearance changed. Every widget has already been asked to
    // repaint; listeners with cached drawings should drop them.
    void changed();

private slots:
    void onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    Theme();
    void apply();
    void applyPalette();

    QString storedMode_;
    Appearance systemAppearance_ = Appearance::light;
    Appearance appearance_ = Appearance::light;
};

} // namespace tavelo
