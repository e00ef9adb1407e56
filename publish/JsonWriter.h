// SPDX-License-Identifier: MIT
#pragma once
// A small JSON text builder for the messages we publish: objects, arrays, strings
// (escaped, invalid UTF-8 replaced), numbers and literals. Commas and nesting are
// kept by the writer; the caller only says what comes next.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemora {

class CJsonWriter {
public:
    CJsonWriter& BeginObject();
    CJsonWriter& EndObject();
    CJsonWriter& BeginArray();
    CJsonWriter& EndArray();
    // Inside an object: the next value's name.
    CJsonWriter& Key(std::string_view name);
    CJsonWriter& String(std::string_view text);
    // Shortest text that reads back as the same double; NaN and infinities become null.
    CJsonWriter& Number(double value);
    // A number as its decimal text ("37.0" stays 37.0: the digits tell the precision);
    // value when text is not a JSON number.
    CJsonWriter& Number(std::string_view text, double value);
    CJsonWriter& Integer(std::int64_t value);
    CJsonWriter& Bool(bool value);
    CJsonWriter& Null();

    const std::string& Text() const { return m_text; }

    // text as a JSON string literal, quotes included.
    static std::string Quote(std::string_view text);

private:
    void BeforeValue();

    std::string m_text;
    std::vector<bool> m_first;  // per open level: nothing written in it yet
    bool m_afterKey = false;
};

}  // namespace vemora
