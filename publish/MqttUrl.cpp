// SPDX-License-Identifier: MIT
#include "publish/MqttUrl.h"

#include <cctype>

namespace vemora {

namespace {

// Turns a broker URL into a CMqttUrl, and a CMqttUrl back into text without its password. Parse
// first makes a masked copy of the text for messages, then cuts scheme, user part, host, port and
// prefix out of it in turn; each refusal leaves through one lambda that fills *error and returns
// nullopt. The pieces are views into the caller's text, while the result holds strings of its own.
// The helpers judge one character or decode one piece and keep no state.
constexpr std::string_view kForm = "mqtt[s]://[user[:password]@]host[:port]/prefix";

// Gives 0 to 15, or -1 for anything else; 'A' and 'a' both give 10. The cast matters because
// tolower is undefined for a negative char.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX escapes decoded; false for a broken one.
bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it, while
        // "%41" has size 3 and passes.
        if (i + 2 >= text.size()) {
            return false;
        }
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        *out += static_cast<char>(high * 16 + low);
        // Skips the two digits, and ++i skips the '%'. Decoded text is not scanned again, so
        // "%252F" gives "%2F", not a slash.
        i += 2;
    }
    return true;
}

bool IsHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// Only text is folded, so head must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view head) {
    if (text.size() < head.size()) {
        return false;
    }
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != head[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<CMqttUrl> CMqttUrl::Parse(std::string_view text, std::string* error) {
    // The user part is left out of messages: it may hold the password, and a password
    // typed with a '/' or '@' in it (which the URL's form does not allow) still ends at
    // the last '@', so everything up to that one goes.
    std::string shown(text);
    const auto lastAt = text.rfind('@');
    if (lastAt != std::string_view::npos) {
        const auto scheme = text.find("://");
        const std::size_t keep =
            scheme != std::string_view::npos && scheme < lastAt ? scheme + 3 : 0;
        shown = std::string(text.substr(0, keep)) + "..." + std::string(text.substr(lastAt));
    }
    const auto fail = [&](const std::string& why) -> std::optional<CMqttUrl> {
        *error = "bad broker URL \"" + shown + "\": " + why;
        if (lastAt != std::string_view::npos) {
            *error += " (a '/' or '@' in the user name or password is written %2F or %40)";
        }
        return std::nullopt;
    };

    CMqttUrl url;
    std::string_view rest;
    if (StartsWithNoCase(text, "mqtts://")) {
        url.m_bTls = true;
        url.m_port = 8883;
        rest = text.substr(8);
    } else if (StartsWithNoCase(text, "mqtt://")) {
        rest = text.substr(7);
    } else {
        return fail("it must start with mqtt:// or mqtts:// (" + std::string(kForm) + ")");
    }
    // Runs on the raw text, before decoding, so a space written as %20 in the password is still
    // accepted.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ') {
            return fail("it holds a space or a control character");
        }
    }

    // Without a '/', substr takes all of rest as the authority; the missing prefix is refused
    // further down, after the host and port have been checked.
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    std::string_view hostPort = authority;
    // The last '@' ends the user part and the first ':' in it ends the name, so "ann:a:b@host"
    // gives user ann and password a:b.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        const std::size_t colon = userInfo.find(':');
        // Decoding follows the split, so an escaped %3A or %40 becomes part of the name instead of
        // dividing it.
        if (!Unescape(userInfo.substr(0, colon), &url.m_user)) {
            return fail("a broken %XX escape in the user name");
        }
        if (colon != std::string_view::npos) {
            if (!Unescape(userInfo.substr(colon + 1), &url.m_password)) {
                return fail("a broken %XX escape in the password");
            }
            // Tells an empty password ("ann:@host") from none at all ("ann@host").
            url.m_bHasPassword = true;
        }
        if (url.m_user.empty()) {
            return fail("an empty user name before '@'");
        }
    }

    std::string_view portText;
    // An IPv6 address holds ':' itself, which the other branch would take for the start of the
    // port.
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) {
            return fail("an IPv6 address without its closing ']'");
        }
        // In "[::1]:1884" close is 4, so the address is the 3 characters "::1" and after is
        // ":1884".
        const std::string_view address = hostPort.substr(1, close - 1);
        if (address.empty() || address.find(':') == std::string_view::npos) {
            return fail("no IPv6 address between '[' and ']'");
        }
        for (const char c : address) {
            if (!IsIpv6Char(c)) {
                return fail("'" + std::string(1, c) + "' in the IPv6 address");
            }
        }
        url.m_host = std::string(address);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return fail("something other than :port after the IPv6 address");
            }
            portText = after.substr(1);
            if (portText.empty()) {
                return fail("an empty port after ':'");
            }
        }
    } else {
        const std::size_t colon = hostPort.find(':');
        url.m_host = std::string(hostPort.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = hostPort.substr(colon + 1);
            // Refused here because an empty portText later means that no port was given, and the
            // default would be used.
            if (portText.empty()) {
                return fail("an empty port after ':'");
            }
        }
        for (const char c : url.m_host) {
            if (!IsHostChar(c)) {
                return fail("'" + std::string(1, c) + "' in the host name");
            }
        }
    }
    if (url.m_host.empty()) {
        return fail("no broker host (" + std::string(kForm) + ")");
    }
    if (!portText.empty()) {
        int port = 0;
        for (const char c : portText) {
            // Testing port before multiplying keeps it at 655359 or less, so a long run of digits
            // cannot overflow the int.
            if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) {
                return fail("the port must be a number from 1 to 65535");
            }
            port = port * 10 + (c - '0');
        }
        // The loop tests before it adds a digit, so a value such as 70000, reached with the last
        // one, is caught here, as is 0.
        if (port < 1 || port > 65535) {
            return fail("the port must be a number from 1 to 65535");
        }
        url.m_port = port;
    }

    // Also ensures that m_prefix is not empty, which front() and back() below need.
    if (slash == std::string_view::npos || slash + 1 == rest.size()) {
        return fail("no topic prefix after the host, as in mqtt://broker/ward3");
    }
    url.m_prefix = std::string(rest.substr(slash + 1));
    if (url.m_prefix.find_first_of("+#") != std::string::npos) {
        return fail("the topic prefix may not hold the wildcards '+' or '#'");
    }
    if (url.m_prefix.find_first_of("?") != std::string::npos) {
        return fail("a query ('?') has no meaning here");
    }
    if (url.m_prefix.front() == '/' || url.m_prefix.back() == '/' ||
        url.m_prefix.find("//") != std::string::npos) {
        return fail("an empty level in the topic prefix");
    }
    return url;
}

std::string CMqttUrl::Display() const {
    std::string text = m_bTls ? "mqtts://" : "mqtt://";
    if (!m_user.empty()) {
        text += m_user + "@";
    }
    text += m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    text += ":" + std::to_string(m_port) + "/" + m_prefix;
    return text;
}

}  // namespace vemora
