#include "VoiceFixtures.h"

#include "voice/Safetensors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

struct HeaderCase {
    const char* what;
    QByteArray header;
    qint64 dataSize;
    bool valid;
};

TEST(SafetensorsTest, ChecksTheHeaderOfEachFile)
{
    const QByteArray voice = "\"voice\":{\"dtype\":\"F32\",\"shape\":[2,2],\"data_offsets\":[0,16]}";
    const QList<HeaderCase> cases {
        { "tensor and mlx metadata", "{" + voice + ",\"__metadata__\":{\"format\":\"mlx\"}}", 16, true },
        { "null metadata", "{" + voice + ",\"__metadata__\":null}", 16, true },
        { "no tensors at all", "{\"__metadata__\":{\"format\":\"mlx\"}}", 0, true },
        { "zero-sized tensor", "{\"a\":{\"dtype\":\"BOOL\",\"shape\":[0],\"data_offsets\":[0,0]}}", 0, true },
        { "range ends past the data", "{" + voice + "}", 15, false },
        { "begin after end", "{\"a\":{\"dtype\":\"F32\",\"shape\":[1],\"data_offsets\":[8,4]}}", 16, false },
        { "negative shape", "{\"a\":{\"dtype\":\"F32\",\"shape\":[-1],\"data_offsets\":[0,4]}}", 4, false },
        { "fractional shape", "{\"a\":{\"dtype\":\"F32\",\"shape\":[1.5],\"data_offsets\":[0,4]}}", 4,
            false },
        { "dtype not a string", "{\"a\":{\"dtype\":7,\"shape\":[1],\"data_offsets\":[0,4]}}", 4, false },
        { "offsets missing", "{\"a\":{\"dtype\":\"F32\",\"shape\":[1]}}", 4, false },
        { "entry not an object", "{\"a\":3}", 0, false },
        { "metadata of numbers", "{\"__metadata__\":{\"format\":1}}", 0, false },
        { "header not JSON", "<html>", 0, false },
        { "header a JSON array", "[]", 0, false },
    };
    QTemporaryDir dir;
    for (const HeaderCase& test : cases) {
        const QString path = dir.filePath("case.safetensors");
        writeFile(path, safetensorsWithHeader(test.header, test.dataSize, 3));
        EXPECT_EQ(Safetensors::isValid(path), test.valid) << test.what;
    }
}

TEST(SafetensorsTest, RejectsFilesWhoseHeaderLengthDoesNotFit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.safetensors");
    const QByteArray good = safetensorsFile({ { "voice", { 0.5f } } });

    const QList<QPair<const char*, QByteArray>> cases {
        { "empty file", {} },
        { "shorter than the length field", good.left(5) },
        { "header cut short", good.left(20) },
        { "a web page", "<!DOCTYPE html><html><body>Sign in to the network</body></html>" },
        { "length of 100,000,000", QByteArray::fromHex("00e1f50500000000") + QByteArray(64, ' ') },
    };
    for (const auto& [what, bytes] : cases) {
        writeFile(path, bytes);
        QString error;
        EXPECT_FALSE(Safetensors::open(path, &error)) << what;
        EXPECT_FALSE(error.isEmpty()) << what;
    }
}

TEST(SafetensorsTest, RequiresTheNamedTensor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("af_heart.safetensors");
    writeFile(path, safetensorsFile({ { "style", { 1 } } }, "null"));
    EXPECT_TRUE(Safetensors::isValid(path));
    EXPECT_FALSE(Safetensors::isValid(path, "voice"));
}

TEST(SafetensorsTest, ReadsVoiceValuesInEachFloatType)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("voice.safetensors");
    // 1.5 and -2 as F32, F16 and BF16, little-endian.
    const QByteArray data = QByteArray::fromHex("0000c03f000000c0") + QByteArray::fromHex("003e00c0")
        + QByteArray::fromHex("c03f00c0");
    const QByteArray header = "{\"f32\":{\"dtype\":\"F32\",\"shape\":[2],\"data_offsets\":[0,8]},"
                              "\"f16\":{\"dtype\":\"F16\",\"shape\":[1,2],\"data_offsets\":[8,12]},"
                              "\"bf16\":{\"dtype\":\"BF16\",\"shape\":[2],\"data_offsets\":[12,16]},"
                              "\"wrong\":{\"dtype\":\"F32\",\"shape\":[3],\"data_offsets\":[0,8]},"
                              "\"ints\":{\"dtype\":\"I32\",\"shape\":[2],\"data_offsets\":[0,8]}}";
    QByteArray file = safetensorsWithHeader(header, 0);
    writeFile(path, file + data);
    const std::optional<Safetensors> tensors = Safetensors::open(path);
    ASSERT_TRUE(tensors);
    for (const char* name : { "f32", "f16", "bf16" }) {
        EXPECT_EQ(tensors->readFloats(name), (std::vector<float> { 1.5f, -2.0f })) << name;
    }
    EXPECT_FALSE(tensors->readFloats("wrong")) << "byte range does not match the shape";
    EXPECT_FALSE(tensors->readFloats("ints"));
    EXPECT_FALSE(tensors->readFloats("missing"));
}

} // namespace
} // namespace tavelo::test
