#include "project/JsonFields.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace tavelo::jsonfields;

namespace {

std::string manyKeys(int count, const std::string& tail)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text + tail + "}";
}

// The project files' parser builds what the JSON library's own parser builds, in order: a repeated
// key keeps its first place and takes its last value, in small objects and in objects of many keys.
TEST(JsonFields, ParsesAsTheLibraryDoes)
{
    const std::string many = manyKeys(40, R"("k3":"again","k39":[1,{"k3":true}],"k0":null)");
    const std::string cases[] = {
        "{}",
        "[]",
        "7",
        R"("text")",
        R"({"b":1,"a":2})",
        R"({"a":1,"b":{"c":[1,2.5,{"d":null}],"e":-3},"a":3})",
        R"([{"x":1},{"x":2,"x":3},[],{}])",
        many,
    };
    for (const std::string& text : cases) {
        const Json parsed = parse(QByteArray::fromStdString(text));
        ASSERT_FALSE(parsed.is_discarded()) << text;
        EXPECT_EQ(dump(parsed), QByteArray::fromStdString(Json::parse(text).dump())) << text;
    }
}

TEST(JsonFields, RefusesWhatIsNotJsonOrNestsTooDeep)
{
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string refused[]
        = { "", "{", R"({"a":1,})", "[1,2]x", R"({"a" 1})", R"({1:2})", nested(kMaxNesting + 1) };
    for (const std::string& text : refused)
        EXPECT_TRUE(parse(QByteArray::fromStdString(text)).is_discarded()) << text.substr(0, 40);
    EXPECT_FALSE(parse(QByteArray::fromStdString(nested(kMaxNesting))).is_discarded());
}

// An object of hundreds of thousands of keys, as a damaged or hostile file may hold, is read whole:
// every key in its place, a repeated one with its last value.
TEST(JsonFields, ReadsAnObjectOfVeryManyKeys)
{
    constexpr int kKeys = 200000;
    const Json parsed
        = parse(QByteArray::fromStdString(manyKeys(kKeys, R"("k0":"first again","k199999":-1)")));
    ASSERT_TRUE(parsed.is_object());
    ASSERT_EQ(parsed.size(), std::size_t(kKeys));
    EXPECT_EQ(parsed.begin().key(), "k0");
    EXPECT_EQ(parsed.begin().value(), "first again");
    EXPECT_EQ(std::prev(parsed.end()).key(), "k199999");
    EXPECT_EQ(parsed.at("k199999"), -1);
    EXPECT_EQ(parsed.at("k123456"), 123456);
}

} // namespace
