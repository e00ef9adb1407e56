// SPDX-License-Identifier: MIT
#include "publish/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace vemora {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // The smallest code point that needs this many bytes. The bytes C0 80 decode to 0, below the
    // two-byte minimum 0x80, so they are refused as overlong.
    unsigned min = 0;
    unsigned code = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused here, before the loop reads its missing
    // bytes.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not text.
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

// Walks the text by sequence, not by byte: an escape or a replacement uses up one byte, a valid
// UTF-8 sequence is copied whole. The reserve covers text that needs no escapes; longer output
// just grows the string.
std::string CJsonWriter::Quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else if (const std::size_t n = Utf8Length(text, i); n > 0) {
                    out.append(text.substr(i, n));
                    i += n;
                    // The index already stands past the whole sequence, so the step at the end of
                    // the loop must be skipped or the next character would lose its first byte.
                    continue;
                } else {
                    out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

// Puts the comma before an item instead of after it, so no level ends with one. A value right
// after its key gets none, since Key already placed the comma for the pair. At the top level no
// flag exists and nothing is written.
void CJsonWriter::BeforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back()) {
            m_text += ',';
        }
        m_first.back() = false;
    }
}

CJsonWriter& CJsonWriter::BeginObject() {
    BeforeValue();
    m_text += '{';
    m_first.push_back(true);
    return *this;
}

CJsonWriter& CJsonWriter::EndObject() {
    m_text += '}';
    // Needs a matching BeginObject, as popping an empty vector is undefined. The parent's flag was
    // cleared when this object began, so the next item there gets its comma.
    m_first.pop_back();
    return *this;
}

CJsonWriter& CJsonWriter::BeginArray() {
    BeforeValue();
    m_text += '[';
    m_first.push_back(true);
    return *this;
}

CJsonWriter& CJsonWriter::EndArray() {
    m_text += ']';
    m_first.pop_back();
    return *this;
}

CJsonWriter& CJsonWriter::Key(std::string_view name) {
    BeforeValue();
    m_text += Quote(name);
    m_text += ':';
    m_afterKey = true;
    return *this;
}

CJsonWriter& CJsonWriter::String(std::string_view text) {
    BeforeValue();
    m_text += Quote(text);
    return *this;
}

CJsonWriter& CJsonWriter::Number(double value) {
    if (!std::isfinite(value)) {
        // Must return before BeforeValue runs here, because Null calls it too and a second call
        // would add a stray comma.
        return Null();
    }
    BeforeValue();
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the end comes from the result pointer.
    m_text.append(buffer, result.ptr);
    return *this;
}

// Checks the whole text against the JSON number grammar before writing a character, so a refused
// text leaves the output untouched and the double is written instead.
CJsonWriter& CJsonWriter::Number(std::string_view text, double value) {
    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - from;
    };
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    const std::size_t intFrom = i;
    // A leading zero must be the only integer digit: "0.5" passes, "037" does not.
    bool ok = digits() > 0 && (text[intFrom] != '0' || i == intFrom + 1);
    if (ok && i < text.size() && text[i] == '.') {
        ++i;
        ok = digits() > 0;
    }
    if (ok && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        ok = digits() > 0;
    }
    // Anything left over also refuses the text, so "37.0 C" falls back to the value.
    if (!ok || i != text.size()) {
        return Number(value);
    }
    BeforeValue();
    m_text += text;
    return *this;
}

CJsonWriter& CJsonWriter::Integer(std::int64_t value) {
    BeforeValue();
    m_text += std::to_string(value);
    return *this;
}

CJsonWriter& CJsonWriter::Bool(bool value) {
    BeforeValue();
    m_text += value ? "true" : "false";
    return *this;
}

CJsonWriter& CJsonWriter::Null() {
    BeforeValue();
    m_text += "null";
    return *this;
}

}  // namespace vemora
