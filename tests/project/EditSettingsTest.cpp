#include "project/EditSettings.h"
#include "project/GradientPreset.h"
#include "project/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <limits>

using namespace tavelo;

namespace {

EditSettings editedSettings()
{
    EditSettings s;
    s.aspect = AspectPreset::original;
    s.backgroundKind = BackgroundKind::image;
    s.backgroundImage = QStringLiteral("background-1A2B3C4D.png");
    s.gradientIndex = 7;
    s.solidColor = { 0.2, 0.3, 0.4, 0.5 };
    s.padding = 0.1;
    s.cornerRadius = 0;
    s.shadow = 1;
    s.showCursor = false;
    s.cursorSize = 2.25;
    s.cursorSmoothing = 0;
    s.zoomScale = 2.5;
    s.zooms
        = { { QUuid::createUuid(), 1.5, 3.25, 0.1, 0.9, 2.0 }, { QUuid::createUuid(), 4, 6, 0.5, 0.5, 0.8 } };
    s.zoomsInitialised = true;
    s.overlayMode = OverlayMode::none;
    s.overlaySize = 0.3;
    s.overlayX = 0.1;
    s.overlayY = 0.2;
    s.overlayRoundness = 0.25;
    s.overlayBorderWidth = 0;
    s.overlayBorderColor = { 0, 0, 0, 1 };
    s.cameraFilter = CameraFilter::instant;
    s.mirrorCamera = false;
    s.avatarIndex = -3;
    s.captionsEnabled = false;
    s.captionFontSize = 60.5;
    s.captionBold = false;
    s.captionTextColor = { 1, 0, 0, 1 };
    s.captionBoxColor = { 0, 0, 1, 0.3 };
    s.captionBox = false;
    s.captionX = 0.4;
    s.captionY = 0.1;
    s.captions = { { QUuid::createUuid(), 0.5, 2.0, QStringLiteral("Hello, \"world\" — ünï ✓") } };
    s.segments = { { QUuid::createUuid(), 0, 4.5 }, { QUuid::createUuid(), 6.25, 9 } };
    s.exportHeight = 720;
    s.exportFPS = 30;
    s.exportFormat = QStringLiteral("gif");
    return s;
}

QJsonObject objectOf(const EditSettings& settings)
{
    const auto bytes = encodeEditSettings(settings);
    EXPECT_TRUE(bytes);
    return QJsonDocument::fromJson(bytes.value_or("{}")).object();
}

QByteArray bytesOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(EditSettings, DefaultsAreTheDocumentedValues)
{
    const EditSettings d;
    EXPECT_EQ(d.aspect, AspectPreset::wide);
    EXPECT_EQ(d.backgroundKind, BackgroundKind::gradient);
    EXPECT_EQ(d.solidColor, (RGBA { 0.1, 0.11, 0.14, 1.0 }));
    EXPECT_EQ(d.overlayMode, OverlayMode::webcam);
    EXPECT_EQ(d.captionBoxColor, (RGBA { 0.0, 0.0, 0.0, 0.65 }));
    EXPECT_EQ(d.exportFormat, QStringLiteral("mp4"));
    // The stored form of the defaults pins every default at once.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "aspect":"wide","backgroundKind":"gradient","backgroundImage":"","gradientIndex":0,
        "solidColor":{"r":0.1,"g":0.11,"b":0.14,"a":1},"padding":0.06,"cornerRadius":22,"shadow":0.5,
        "showCursor":true,"cursorSize":1.6,"cursorSmoothing":0.6,"zoomScale":1.8,"zooms":[],
        "zoomsInitialised":false,"overlayMode":"webcam","overlaySize":0.24,"overlayX":0.88,"overlayY":0.82,
        "overlayRoundness":1,"overlayBorderWidth":4,"overlayBorderColor":{"r":1,"g":1,"b":1,"a":1},
        "cameraFilter":"none","mirrorCamera":true,"avatarIndex":0,"captionsEnabled":true,
        "captionFontSize":44,"captionBold":true,"captionTextColor":{"r":1,"g":1,"b":1,"a":1},
        "captionBoxColor":{"r":0,"g":0,"b":0,"a":0.65},"captionBox":true,"captionX":0.5,"captionY":0.88,
        "captions":[],"segments":[],"exportHeight":1080,"exportFPS":60,"exportFormat":"mp4"})")
                                     .object();
    EXPECT_EQ(expected.size(), 37);
    EXPECT_EQ(objectOf(d), expected);
    EXPECT_EQ(editSettingsKeys().size(), 37u);
}

TEST(EditSettings, RoundTripIsEqual)
{
    for (const EditSettings& settings : { EditSettings {}, editedSettings() }) {
        QString error;
        const auto bytes = encodeEditSettings(settings, &error);
        ASSERT_TRUE(bytes) << error.toStdString();
        EXPECT_FALSE(bytes->contains('\n'));
        const auto decoded = decodeEditSettings(*bytes, &error);
        ASSERT_TRUE(decoded) << error.toStdString();
        EXPECT_EQ(*decoded, settings);
    }
}

TEST(EditSettings, ReadsAnyKeyOrderExtraKeysAndWholeDoubles)
{
    const EditSettings settings = editedSettings();
    QJsonObject object = objectOf(settings);
    object.insert("someFutureKey", QJsonArray { 1, "two" });
    // QJsonDocument writes keys sorted, unlike our encoder; whole doubles come out as integers.
    const auto decoded = decodeEditSettings(bytesOf(object));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, settings);

    const QByteArray wholeFloatInts
        = QByteArray(*encodeEditSettings(settings)).replace("\"exportHeight\":720", "\"exportHeight\":720.0");
    ASSERT_TRUE(wholeFloatInts.contains("720.0"));
    EXPECT_EQ(decodeEditSettings(wholeFloatInts).value().exportHeight, 720);
}

TEST(EditSettings, StrictDecodingRefusesEveryFault)
{
    const QJsonObject base = objectOf(editedSettings());
    struct Case {
        const char* name;
        const char* key;
        QJsonValue value; // Undefined removes the key
    };
    const QJsonObject zoom = base.value("zooms").toArray().first().toObject();
    const auto zoomWith = [&](const char* k, QJsonValue v) {
        QJsonObject z = zoom;
        if (v.isUndefined())
            z.remove(k);
        else
            z.insert(k, v);
        return QJsonArray { z };
    };
    const Case cases[] = {
        { "missing key", "padding", QJsonValue::Undefined },
        { "null", "padding", QJsonValue::Null },
        { "unknown aspect", "aspect", "cinema" },
        { "aspect in another case", "aspect", "Wide" },
        { "fraction as integer", "exportFPS", 29.97 },
        { "boolean as integer", "exportFPS", true },
        { "number as boolean", "showCursor", 1 },
        { "colour without a", "solidColor", QJsonObject { { "r", 1 }, { "g", 1 }, { "b", 1 } } },
        { "colour as string", "solidColor", "#ffffff" },
        { "zoom without scale", "zooms", zoomWith("scale", QJsonValue::Undefined) },
        { "zoom id lowercase braces", "zooms", zoomWith("id", "{6f1d8a3c-0000-4000-8000-000000000000}") },
        { "zoom id without hyphens", "zooms", zoomWith("id", "6F1D8A3C000040008000000000000000") },
        { "zoom id not hex", "zooms", zoomWith("id", "6F1D8A3C-0000-4000-8000-00000000000G") },
        { "zooms not an array", "zooms", QJsonObject {} },
        { "segment end string", "segments",
            QJsonArray {
                QJsonObject { { "id", uuidString(QUuid::createUuid()) }, { "start", 0 }, { "end", "5" } } } },
        { "caption text number", "captions",
            QJsonArray { QJsonObject {
                { "id", uuidString(QUuid::createUuid()) }, { "start", 0 }, { "end", 1 }, { "text", 5 } } } },
    };
    for (const Case& c : cases) {
        QJsonObject object = base;
        if (c.value.isUndefined())
            object.remove(c.key);
        else
            object.insert(c.key, c.value);
        QString error;
        EXPECT_FALSE(decodeEditSettings(bytesOf(object), &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(EditSettings, UuidsAreWrittenUpperCaseAndReadInEitherCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f1d8a3c-0b2e-4c5d-9e8f-a1b2c3d4e5f6"));
    EXPECT_EQ(uuidString(id), QStringLiteral("6F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F6"));
    EXPECT_EQ(parseUuid(QStringLiteral("6f1d8a3c-0b2e-4c5d-9e8f-a1b2c3d4e5f6")), id);
    EXPECT_EQ(parseUuid(QStringLiteral("6F1D8A3C-0b2e-4C5D-9e8f-A1B2C3D4E5F6")), id);
    for (const char* bad : { "", "{6F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F6}", "6F1D8A3C0B2E4C5D9E8FA1B2C3D4E5F6",
             "6F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F", "6F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F67",
             "6F1D8A3C_0B2E-4C5D-9E8F-A1B2C3D4E5F6", " F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F6" })
        EXPECT_FALSE(parseUuid(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(parseUuid(QStringLiteral("6F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F６"))) << "full-width digit";
}

TEST(EditSettings, EncodingFailsOnNonFiniteNumbers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::function<void(EditSettings&)> spoilers[] = {
        [&](EditSettings& s) { s.padding = nan; },
        [&](EditSettings& s) { s.solidColor.a = std::numeric_limits<double>::infinity(); },
        [&](EditSettings& s) {
            s.zooms.push_back({ QUuid::createUuid(), 0, nan, 0.5, 0.5, 2 });
        },
        [&](EditSettings& s) {
            s.segments.push_back({ QUuid::createUuid(), -std::numeric_limits<double>::infinity(), 1 });
        },
    };
    for (const auto& spoil : spoilers) {
        EditSettings settings;
        spoil(settings);
        QString error;
        EXPECT_FALSE(encodeEditSettings(settings, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(EditSettings, EqualityTakesEveryFieldAndIdentifier)
{
    const EditSettings a = editedSettings();
    EditSettings b = a;
    EXPECT_EQ(a, b);
    b.zooms[1].id = QUuid::createUuid();
    EXPECT_NE(a, b) << "regions differing only in their identifier";
    b = a;
    b.exportFormat = QStringLiteral("mp4");
    EXPECT_NE(a, b);
    b = a;
    b.padding = std::numeric_limits<double>::quiet_NaN();
    EditSettings c = b;
    EXPECT_NE(b, c) << "NaN is unequal to everything";
}

TEST(EditSettings, EnumerationsUseTheirRawStrings)
{
    EXPECT_EQ(rawString(AspectPreset::classic), QStringLiteral("classic"));
    EXPECT_EQ(rawString(BackgroundKind::blur), QStringLiteral("blur"));
    EXPECT_EQ(rawString(OverlayMode::avatar), QStringLiteral("avatar"));
    EXPECT_EQ(rawString(CameraFilter::instant), QStringLiteral("instant"));
    for (AspectPreset v : kAllAspectPresets)
        EXPECT_EQ(enumFromRawString<AspectPreset>(rawString(v)), v);
    for (BackgroundKind v : kAllBackgroundKinds)
        EXPECT_EQ(enumFromRawString<BackgroundKind>(rawString(v)), v);
    for (OverlayMode v : kAllOverlayModes)
        EXPECT_EQ(enumFromRawString<OverlayMode>(rawString(v)), v);
    for (CameraFilter v : kAllCameraFilters)
        EXPECT_EQ(enumFromRawString<CameraFilter>(rawString(v)), v);
    EXPECT_FALSE(enumFromRawString<CameraFilter>(QStringLiteral("Mono")));
    EXPECT_FALSE(enumFromRawString<OverlayMode>(QStringLiteral("")));
}

TEST(EditSettings, GradientTable)
{
    const auto& presets = gradientPresets();
    QStringList names;
    for (const GradientPreset& p : presets)
        names << p.name;
    EXPECT_EQ(names, (QStringList { "Dusk", "Ocean", "Sunrise", "Forest", "Graphite", "Candy" }));
    EXPECT_EQ(presets[0].from, (RGBA { 0.36, 0.25, 0.83, 1.0 }));
    EXPECT_EQ(presets[5].to, (RGBA { 0.55, 0.63, 0.99, 1.0 }));
    EXPECT_EQ(gradientPreset(3).name, QStringLiteral("Forest"));
    EXPECT_EQ(gradientPreset(-9000000000).name, QStringLiteral("Dusk"));
    EXPECT_EQ(gradientPreset(std::numeric_limits<std::int64_t>::max()).name, QStringLiteral("Candy"));
}

TEST(EditSettings, ColourHashTreatsZerosAlike)
{
    EXPECT_EQ(qHash(RGBA { -0.0, 0, 0, 1 }), qHash(RGBA { 0.0, 0, 0, 1 }));
    QSet<RGBA> set { RGBA { -0.0, 0.5, 0, 1 }, RGBA { 0.0, 0.5, 0, 1 } };
    EXPECT_EQ(set.size(), 1);
    EXPECT_EQ(RGBA::fromColor(QColor()), (RGBA { 1, 1, 1, 1 })) << "an unconvertible colour is white";
    const RGBA red = RGBA::fromColor(QColor(255, 0, 0, 128));
    EXPECT_DOUBLE_EQ(red.r, 1.0);
    EXPECT_NEAR(red.a, 128.0 / 255.0, 1e-4);
}
