#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace corvana {

// Writes JSON text, piece by piece, in exactly the layout of
// nlohmann::ordered_json::dump(2, ' ', false, error_handler_t::replace): two spaces per level,
// one member or element a line, "{}" and "[]" for empty containers, non-ASCII text as UTF-8 and
// bytes that are not UTF-8 replaced. Large documents are written without first building them
// as one JSON value, which costs more to build, to print and to free than the text itself.
class PrettyJsonWriter
{
public:
    explicit PrettyJsonWriter(std::string &out);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The name of the next member of the open object; its value follows.
    void key(std::string_view name);

    // A value: the document, the next element of the open array, or the value after key().
    void value(const nlohmann::ordered_json &json);
    void value(std::string_view text);
    void value(const char *text) { value(std::string_view(text)); }
    void value(const std::string &text) { value(std::string_view(text)); }

    template <typename Value> void member(std::string_view name, const Value &json)
    {
        key(name);
        value(json);
    }

private:
    void startValue();
    void newLine(std::size_t depth);
    void writeJson(const nlohmann::ordered_json &json, std::size_t depth);
    void writeString(std::string_view text);

    std::string &m_out;
    // Per open container: whether nothing has been written into it yet.
    std::vector<bool> m_empty;
    bool m_afterKey = false;
};

} // namespace corvana
