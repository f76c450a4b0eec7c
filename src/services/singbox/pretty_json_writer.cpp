/*
 * Streams indented JSON straight into a string that the caller owns. Two pieces of state drive the
 * layout: a stack with one flag per open container, whose size is the current depth, and a flag
 * that marks a key still waiting for its value. Keys and streamed values consult them to decide on
 * commas and line breaks, while a complete JSON value is printed recursively from the current
 * depth without touching the stack. Callers must balance begin and end calls and follow a key with
 * exactly one value.
 */
#include "services/singbox/pretty_json_writer.h"

#include <algorithm>
#include <charconv>

namespace corvana {

namespace {

using json = nlohmann::ordered_json;

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool isWellFormedUtf8(std::string_view text, std::size_t from)
{
    // Read as unsigned, because plain char may be signed and bytes from 0x80 up would then compare
    // as negative.
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    std::size_t i = from;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Allowed range of the second byte, which the leads E0, ED, F0 and F4 narrow. For example,
        // E0 80 80 fails because E0 needs at least A0 (overlong), and ED A0 80 fails because ED
        // allows at most 9F (a surrogate).
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            // A stray continuation byte (80 to BF), C0 or C1, which could only start overlong
            // forms, or F5 and above.
            return false;
        }
        // The length test must come first: it keeps a sequence cut off at the end of the text from
        // being read past its last byte.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

// Text that is written between the quotes as it stands: no character that JSON escapes, and
// well-formed UTF-8. One pass without early exits, which the compiler can vectorise: most of a
// large document is such text.
bool needsNoEscape(std::string_view text)
{
    unsigned char escaped = 0;
    unsigned char highBits = 0;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        escaped |= static_cast<unsigned char>((c < 0x20) | (c == '"') | (c == '\\'));
        highBits |= c;
    }
    if (escaped)
        return false;
    // The OR of all bytes has its top bit set only if some byte is not ASCII, so pure ASCII skips
    // the slower check.
    return !(highBits & 0x80) || isWellFormedUtf8(text, 0);
}

} // namespace

PrettyJsonWriter::PrettyJsonWriter(std::string &out)
    : m_out(out)
{ }

void PrettyJsonWriter::newLine(std::size_t depth)
{
    static constexpr char lineStart[] = "\n                                ";
    // The size without the line break and the terminating zero.
    constexpr std::size_t spaces = sizeof(lineStart) - 2;
    std::size_t indent = depth * 2;
    std::size_t chunk = std::min(indent, spaces);
    m_out.append(lineStart, chunk + 1);
    // The step subtracts the chunk just written in the body, not the one from before the loop, so
    // indents wider than the literal are completed in further pieces.
    for (indent -= chunk; indent > 0; indent -= chunk) {
        chunk = std::min(indent, spaces);
        m_out.append(lineStart + 1, chunk);
    }
}

// Puts the separator in front of a value. After a key there is nothing to add, since the value
// stays on the key's line; at the top level there is no container to separate it from.
void PrettyJsonWriter::startValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_empty.empty())
        return;
    // An element of the open array.
    if (!m_empty.back())
        m_out.push_back(',');
    m_empty.back() = false;
    // The open array is already on the stack, so elements of an outermost array get depth 1, which
    // is two spaces.
    newLine(m_empty.size());
}

// Valid only while an object is open, as the top of the stack is read without a test.
void PrettyJsonWriter::key(std::string_view name)
{
    if (!m_empty.back())
        m_out.push_back(',');
    m_empty.back() = false;
    newLine(m_empty.size());
    writeString(name);
    m_out.append(": ", 2);
    m_afterKey = true;
}

void PrettyJsonWriter::beginObject()
{
    startValue();
    m_out.push_back('{');
    // Pushed after startValue(), which must still see the parent's flag and depth.
    m_empty.push_back(true);
}

void PrettyJsonWriter::beginArray()
{
    startValue();
    m_out.push_back('[');
    m_empty.push_back(true);
}

void PrettyJsonWriter::endObject()
{
    const bool empty = m_empty.back();
    // Popped before the line break so that the closing brace lines up with the line that opened
    // the object. An empty object gets no break and reads "{}".
    m_empty.pop_back();
    if (!empty)
        newLine(m_empty.size());
    m_out.push_back('}');
}

void PrettyJsonWriter::endArray()
{
    const bool empty = m_empty.back();
    m_empty.pop_back();
    if (!empty)
        newLine(m_empty.size());
    m_out.push_back(']');
}

void PrettyJsonWriter::value(const json &json)
{
    startValue();
    writeJson(json, m_empty.size());
}

void PrettyJsonWriter::value(std::string_view text)
{
    startValue();
    writeString(text);
}

void PrettyJsonWriter::writeString(std::string_view text)
{
    if (needsNoEscape(text)) {
        m_out.push_back('"');
        m_out.append(text.data(), text.size());
        m_out.push_back('"');
        return;
    }
    // Escapes and broken UTF-8 are rare; the library's own printer handles them exactly.
    const std::string escaped = json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
    m_out.append(escaped.data(), escaped.size());
}

// The caller has already placed the cursor, so no leading break is written. The depth is that of
// the value itself: members go one level deeper and the closing bracket returns to it.
void PrettyJsonWriter::writeJson(const json &value, std::size_t depth)
{
    switch (value.type()) {
    case json::value_t::object: {
        if (value.empty()) {
            m_out.append("{}", 2);
            return;
        }
        m_out.push_back('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                m_out.push_back(',');
            first = false;
            newLine(depth + 1);
            writeString(it.key());
            m_out.append(": ", 2);
            writeJson(it.value(), depth + 1);
        }
        newLine(depth);
        m_out.push_back('}');
        return;
    }
    case json::value_t::array: {
        if (value.empty()) {
            m_out.append("[]", 2);
            return;
        }
        m_out.push_back('[');
        bool first = true;
        for (const json &element : value) {
            if (!first)
                m_out.push_back(',');
            first = false;
            newLine(depth + 1);
            writeJson(element, depth + 1);
        }
        newLine(depth);
        m_out.push_back(']');
        return;
    }
    case json::value_t::string:
        writeString(value.get_ref<const std::string &>());
        return;
    case json::value_t::boolean:
        if (value.get<bool>())
            m_out.append("true", 4);
        else
            m_out.append("false", 5);
        return;
    case json::value_t::null:
        m_out.append("null", 4);
        return;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
        // Enough for any 64-bit integer, which takes at most 20 characters with its sign. to_chars
        // writes no terminator, so the length comes from the returned pointer.
        char digits[24];
        // Unsigned values are read as such, since those above the signed maximum would otherwise
        // print as negative.
        const auto result = value.is_number_unsigned()
            ? std::to_chars(digits, digits + sizeof digits, value.get<json::number_unsigned_t>())
            : std::to_chars(digits, digits + sizeof digits, value.get<json::number_integer_t>());
        m_out.append(digits, std::size_t(result.ptr - digits));
        return;
    }
    default: {
        // Reals keep the library's shortest round-trip form.
        const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
        m_out.append(text.data(), text.size());
        return;
    }
    }
}

} // namespace corvana
