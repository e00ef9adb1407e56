// SPDX-License-Identifier: MIT
// CMqttUrl: the broker URLs the command line takes, and those it refuses.
#include <gtest/gtest.h>

#include "publish/MqttUrl.h"

namespace vemora {
namespace {

struct UrlRow {
    const char* name;
    const char* text;
    bool ok;
    // ok: the parts; else a part of the message
    const char* hostOrError;
    int port = 0;
    const char* prefix = "";
    bool tls = false;
    const char* user = "";
    const char* password = nullptr;  // nullptr: none given
};

class MqttUrlTable : public ::testing::TestWithParam<UrlRow> {};

TEST_P(MqttUrlTable, ParsesAsTheTableSays) {
    const UrlRow& row = GetParam();
    std::string error;
    const std::optional<CMqttUrl> url = CMqttUrl::Parse(row.text, &error);
    if (!row.ok) {
        ASSERT_FALSE(url);
        EXPECT_NE(error.find(row.hostOrError), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;  // never echoed
        return;
    }
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(url->m_host, row.hostOrError);
    EXPECT_EQ(url->m_port, row.port);
    EXPECT_EQ(url->m_prefix, row.prefix);
    EXPECT_EQ(url->m_bTls, row.tls);
    EXPECT_EQ(url->m_user, row.user);
    EXPECT_EQ(url->m_bHasPassword, row.password != nullptr);
    EXPECT_EQ(url->m_password, row.password != nullptr ? row.password : "");
    EXPECT_EQ(url->Display().find("s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, MqttUrlTable,
    ::testing::Values(
        UrlRow{"Plain", "mqtt://broker/ward3", true, "broker", 1883, "ward3"},
        UrlRow{"Port", "mqtt://10.0.0.5:1884/ward3", true, "10.0.0.5", 1884, "ward3"},
        UrlRow{"Levels", "mqtt://broker/hospital/ward3", true, "broker", 1883, "hospital/ward3"},
        UrlRow{"Tls", "mqtts://broker.example/w", true, "broker.example", 8883, "w", true},
        UrlRow{"TlsPort", "MQTTS://broker:9999/w", true, "broker", 9999, "w", true},
        UrlRow{"User", "mqtt://nurse@broker/w", true, "broker", 1883, "w", false, "nurse"},
        UrlRow{"UserPassword", "mqtt://nurse:s3cret@broker:1/w", true, "broker", 1, "w", false,
               "nurse", "s3cret"},
        UrlRow{"EmptyPassword", "mqtt://nurse:@broker/w", true, "broker", 1883, "w", false, "nurse",
               ""},
        UrlRow{"Escapes", "mqtt://n%40x:s3cret%3A%2F%40@broker/w", true, "broker", 1883, "w", false,
               "n@x", "s3cret:/@"},
        UrlRow{"AtInPassword", "mqtt://nurse:s3cret@x@broker/w", true, "broker", 1883, "w", false,
               "nurse", "s3cret@x"},
        UrlRow{"Ipv6", "mqtt://[::1]:1999/w", true, "::1", 1999, "w"},
        UrlRow{"Ipv6NoPort", "mqtt://[fe80::1]/w", true, "fe80::1", 1883, "w"},
        UrlRow{"OtherScheme", "http://broker/w", false, "mqtt:// or mqtts://"},
        UrlRow{"NoScheme", "broker/w", false, "mqtt:// or mqtts://"},
        UrlRow{"Empty", "", false, "mqtt:// or mqtts://"},
        UrlRow{"NoHost", "mqtt:///w", false, "no broker host"},
        UrlRow{"NoHostWithUser", "mqtt://nurse:s3cret@/w", false, "no broker host"},
        UrlRow{"NoPrefix", "mqtt://broker", false, "no topic prefix"},
        UrlRow{"SlashOnly", "mqtt://broker/", false, "no topic prefix"},
        UrlRow{"PortZero", "mqtt://broker:0/w", false, "1 to 65535"},
        UrlRow{"PortTooBig", "mqtt://broker:65536/w", false, "1 to 65535"},
        UrlRow{"PortHuge", "mqtt://broker:99999999999999/w", false, "1 to 65535"},
        UrlRow{"PortLetters", "mqtt://broker:http/w", false, "1 to 65535"},
        UrlRow{"PortEmpty", "mqtt://broker:/w", false, "empty port"},
        UrlRow{"HostChar", "mqtt://bro!ker/w", false, "'!' in the host name"},
        UrlRow{"Space", "mqtt://broker/ward 3", false, "space"},
        UrlRow{"Plus", "mqtt://broker/ward/+", false, "wildcards"},
        UrlRow{"Hash", "mqtt://broker/ward#3", false, "wildcards"},
        UrlRow{"EmptyLevel", "mqtt://broker/a//b", false, "empty level"},
        UrlRow{"TrailingSlash", "mqtt://broker/a/", false, "empty level"},
        UrlRow{"Query", "mqtt://broker/a?x=1", false, "query"},
        UrlRow{"EmptyUser", "mqtt://:s3cret@broker/w", false, "empty user name"},
        UrlRow{"BadEscape", "mqtt://nurse:s3cret%4@broker/w", false, "%XX escape"},
        UrlRow{"Ipv6Open", "mqtt://[::1/w", false, "closing ']'"},
        UrlRow{"Ipv6Junk", "mqtt://[::1]x/w", false, ":port"},
        UrlRow{"Ipv6Empty", "mqtt://[]/w", false, "no IPv6 address"},
        // A password typed with the characters the URL's form gives a meaning.
        UrlRow{"SlashInPassword", "mqtt://nurse:Pa/ss-s3cret@broker/ward3", false, "%2F"},
        UrlRow{"SlashAndAt", "mqtt://nurse:s3/cr@et@broker:x/w", false, "...@broker:x/w"},
        UrlRow{"OneSlashScheme", "mqtt:/nurse:s3cret@broker/w", false, "mqtt:// or mqtts://"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
