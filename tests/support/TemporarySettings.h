#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavelo::test {

// Points the application's settings at a temporary folder for a whole test binary; set up before
// the first test, so nothing reads or writes the real ones. Register it once per binary, at
// namespace scope:
//   [[maybe_unused]] ::testing::Environment* const settings = useTemporarySettings();
class TemporarySettings : public ::testing::Environment {
public:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }

private:
    QTemporaryDir dir_;
};

inline ::testing::Environment* useTemporarySettings()
{
    return ::testing::AddGlobalTestEnvironment(new TemporarySettings);
}

} // namespace tavelo::test
