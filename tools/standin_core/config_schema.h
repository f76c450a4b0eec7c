#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

using Json = nlohmann::ordered_json;

struct Schema;
struct TypeTable;

// What a member may hold. The names follow the real core's option types, so a wrong value is
// reported the way the real core reports it ("cannot unmarshal … into Go value of type …").
enum class Kind {
    String,
    Bool,
    Int,
    Port, // 0…65535
    Listable, // a string or a list of strings
    Object, // nested object checked against `schema`
    ObjectList, // a list of objects checked against `schema`
    Typed, // nested object whose "type" picks its schema from `types`
    TypedList, // a list of such objects
    StringOrObject, // a tag, or an object checked against `schema` (domain_resolver)
    Any, // not looked into
};

struct Member
{
    std::string_view name;
    Kind kind = Kind::Any;
    const Schema *schema = nullptr;
    const TypeTable *types = nullptr;
};

struct Schema
{
    std::vector<Member> members;

    [[nodiscard]] const Member *find(std::string_view name) const;
};

// Schemas of one family of typed objects (inbounds, outbounds, DNS servers, …).
struct TypeTable
{
    explicit TypeTable(std::string_view typeNoun)
        : noun(typeNoun)
    { }

    std::string_view noun; // "outbound", "inbound", "dns server", …
    std::map<std::string, const Schema *, std::less<>> byType;
    // Used when the object has no "type" member; none means the member is required.
    const Schema *untyped = nullptr;
};

// The whole document's schema, built once.
const Schema &documentSchema();
// One rule of a source rule set ("rule-set compile" input), plain or logical.
std::optional<std::string> checkHeadlessRule(const Json &rule, const std::string &path);

// Walks `value` against `schema`; the first unknown member or mistyped value is returned as
// the real core words it: "outbounds[3].tls.foo: json: unknown field \"foo\"".
std::optional<std::string> checkAgainstSchema(const Json &value, const Schema &schema, const std::string &path);

} // namespace standin
