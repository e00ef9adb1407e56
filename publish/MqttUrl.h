// SPDX-License-Identifier: MIT
#pragma once
// A broker address as the command line gives it:
//   mqtt://[user[:password]@]host[:port]/prefix    (port 1883)
//   mqtts://[user[:password]@]host[:port]/prefix   (TLS, port 8883)
// The user and password may carry %XX escapes; host may be [IPv6]. The prefix is one
// or more topic levels, without wildcards or empty levels.

#include <optional>
#include <string>
#include <string_view>

namespace vemora {

class CMqttUrl {
public:
    // nullopt and a one-line reason in *error when text is not such a URL.
    static std::optional<CMqttUrl> Parse(std::string_view text, std::string* error);

    // The URL without its password, for messages and traces.
    std::string Display() const;

    bool m_bTls = false;
    std::string m_user;  // empty: none
    std::string m_password;
    bool m_bHasPassword = false;
    std::string m_host;  // without the brackets of an IPv6 address
    int m_port = 1883;
    std::string m_prefix;
};

}  // namespace vemora
