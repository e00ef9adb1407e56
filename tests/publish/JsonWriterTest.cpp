// SPDX-License-Identifier: MIT
// CJsonWriter: what it writes reads back (Qt's parser) as the same values.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "publish/JsonWriter.h"

namespace vemora {
namespace {

// Checks the JSON writer from two sides: the exact text it produces, and for strings and doubles
// also the value that Qt's parser reads back from it. Quoting is driven by a table of rows, each
// giving the input, the exact quoted form and the text a reader ends up with. The later tests
// chain calls on a writer and look at commas, nesting, numbers, and what is written when a number
// cannot be used as it stands.
struct EscapeRow {
    const char* name;
    std::string text;
    const char* quoted;     // what we write
    std::string readsBack;  // what a JSON reader makes of it (UTF-8)
};

class JsonEscape : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(JsonEscape, QuotesSoThatAReaderGetsTheTextBack) {
    const std::string quoted = CJsonWriter::Quote(GetParam().text);
    EXPECT_EQ(quoted, GetParam().quoted);
    QJsonParseError error{};
    // The quoted string is wrapped in an array to make a whole document, as the parser may not
    // take a bare string at the top level.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString("[" + quoted + "]"), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << quoted;
    EXPECT_EQ(doc.array().at(0).toString().toStdString(), GetParam().readsBack);
}

// Some literals are split because a hex escape takes every hex digit that follows: "\x01b" would
// be one character, not two. The Nul row gives its length, 3, as the text would otherwise end at
// the zero byte. In the rows with bad UTF-8 each offending byte becomes its own U+FFFD: two for
// the cut sequence E4 BD, two for the overlong C0 AF, three for the encoded surrogate ED A0 80.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonEscape,
    ::testing::Values(
        EscapeRow{"Plain", "COM1", "\"COM1\"", "COM1"},
        EscapeRow{"Quote", "a\"b", "\"a\\\"b\"", "a\"b"},
        EscapeRow{"Backslash", "a\\b", "\"a\\\\b\"", "a\\b"},
        EscapeRow{"Slash", "/dev/pts/3", "\"/dev/pts/3\"", "/dev/pts/3"},
        EscapeRow{"Newline", "a\nb\tc\r", "\"a\\nb\\tc\\r\"", "a\nb\tc\r"},
        EscapeRow{"Control",
                  std::string("a\x01"
                              "b\x1f",
                              4),
                  "\"a\\u0001b\\u001f\"",
                  "a\x01"
                  "b\x1f"},
        EscapeRow{"Nul", std::string("a\0b", 3), "\"a\\u0000b\"", std::string("a\0b", 3)},
        EscapeRow{"Delete", "a\x7f", "\"a\\u007f\"", "a\x7f"},
        EscapeRow{"Utf8", "36.5°C 体温", "\"36.5°C 体温\"", "36.5°C 体温"},
        EscapeRow{"FourByteUtf8", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
        EscapeRow{"InvalidByte",
                  "a\xFF"
                  "b",
                  "\"a\xEF\xBF\xBD"
                  "b\"",
                  "a\xEF\xBF\xBD"
                  "b"},
        EscapeRow{"CutSequence", "a\xE4\xBD", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\"",
                  "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        EscapeRow{"Overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"",
                  "\xEF\xBF\xBD\xEF\xBF\xBD"},
        EscapeRow{"Surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
                  "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// Commas belong between members and between elements, but not after a key or an opening bracket.
// The empty object inside the array also shows that closing an inner level returns to the outer
// one, where "c" still gets its comma.
TEST(JsonWriter, NestsWithCommasWhereTheyBelong) {
    CJsonWriter json;
    json.BeginObject().Key("a").Integer(-3).Key("b").BeginArray().Number(36.5).Bool(true).Null();
    json.BeginObject().EndObject().EndArray().Key("c").String("x").EndObject();
    EXPECT_EQ(json.Text(), R"({"a":-3,"b":[36.5,true,null,{}],"c":"x"})");
}

TEST(JsonWriter, NumbersReadBackAsTheSameDouble) {
    for (const double value : {0.0, 36.5, 123.4, 0.1, 1e-7, 72.0, 1e300, -40.25}) {
        CJsonWriter json;
        json.BeginArray().Number(value).EndArray();
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.Text()));
        // The comparison is exact, so the text must carry enough digits to identify the double,
        // for 0.1 and 1e-7 as well.
        EXPECT_EQ(doc.array().at(0).toDouble(), value) << json.Text();
    }
    CJsonWriter notANumber;
    // JSON has no way to write NaN, so null takes its place and the document stays valid.
    notANumber.BeginArray().Number(std::numeric_limits<double>::quiet_NaN()).EndArray();
    EXPECT_EQ(notANumber.Text(), "[null]");
}

// The decoder's text is written as it is; what is not a JSON number falls back on the value.
TEST(JsonWriter, NumberTextKeepsItsDigitsOrFallsBackOnTheValue) {
    // The refused texts break the JSON number grammar: "07" has a leading zero, "3." and ".5" lack
    // digits on one side of the point, "1e" lacks its exponent, "3x" has something left over. The
    // fallback 2.5 equals none of the texts, so the output tells which of the two was written.
    const std::pair<const char*, const char*> rows[] = {
        {"37.0", "[37.0]"}, {"72", "[72]"},  {"-0.50", "[-0.50]"}, {"1.5e3", "[1.5e3]"},
        {"", "[2.5]"},      {"07", "[2.5]"}, {"3.", "[2.5]"},      {".5", "[2.5]"},
        {"3x", "[2.5]"},    {"1e", "[2.5]"}, {"-", "[2.5]"},       {"NaN", "[2.5]"}};
    for (const auto& [text, expected] : rows) {
        CJsonWriter json;
        json.BeginArray().Number(text, 2.5).EndArray();
        EXPECT_EQ(json.Text(), expected) << text;
    }
}

}  // namespace
}  // namespace vemora
