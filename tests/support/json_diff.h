/*
 * Walks two ordered JSON documents in step and describes the first place where they part.
 * firstDifference calls itself for each nested member or element, adding one token to the pointer
 * per level, and the first description found is passed up unchanged. The macro at the end turns it
 * into a test failure; it takes the actual value first, while the function takes the expected one
 * first. QFAIL comes from Qt Test, which the including test has to provide, and it returns from
 * the test function.
 */
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>

namespace corvana::test {

namespace detail {

// Escapes a member name for use inside a JSON pointer, where "/" separates tokens: "a/b~c" becomes
// "a~1b~0c". Going through the characters once keeps the "~" of a new "~1" from being escaped
// again.
inline std::string pointerToken(const std::string &key)
{
    std::string token;
    for (char c : key) {
        if (c == '~')
            token += "~0";
        else if (c == '/')
            token += "~1";
        else
            token += c;
    }
    return token;
}

inline std::string shown(const nlohmann::ordered_json &value)
{
    // The replace handler keeps dump() from throwing on text that is not valid UTF-8, so a bad
    // string still gives a readable report.
    std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Long values are cut to 157 bytes plus three dots, 160 in all.
    if (text.size() > 160)
        text = text.substr(0, 157) + "...";
    return text;
}

} // namespace detail

// The first place where two documents differ, as a JSON pointer and both values, or no value
// when they are equal. Member order counts: it is part of the formats compared with this.
inline std::optional<QString> firstDifference(
    const nlohmann::ordered_json &expected, const nlohmann::ordered_json &actual, const std::string &pointer = {})
{
    // The root's pointer is empty and is printed as "/", so each message starts with a place.
    const auto report = [&](const std::string &where, const std::string &what) {
        return QString::fromStdString((where.empty() ? std::string("/") : where) + ": " + what);
    };
    // nlohmann::json has separate types for signed, unsigned and real numbers; a parsed 5 is
    // unsigned, an int 5 set in code is signed. Two numbers therefore go on to the comparison at
    // the end instead of failing here.
    if (expected.type() != actual.type() && !(expected.is_number() && actual.is_number()))
        return report(pointer, "expected " + detail::shown(expected) + ", got " + detail::shown(actual));

    if (expected.is_object()) {
        // Both are objects from here on. Members are paired by position, so {"a":1,"b":2} against
        // {"b":2,"a":1} stops at "/a" although the content is the same.
        auto e = expected.begin();
        auto a = actual.begin();
        for (; e != expected.end() && a != actual.end(); ++e, ++a) {
            if (e.key() != a.key())
                return report(pointer + "/" + detail::pointerToken(e.key()),
                    "expected member \"" + e.key() + "\" here, got \"" + a.key() + "\"");
            if (auto diff = firstDifference(e.value(), a.value(), pointer + "/" + detail::pointerToken(e.key())))
                return diff;
        }
        // All paired members were equal, so at most one side has members left, and the first of
        // them is named.
        if (e != expected.end())
            return report(pointer + "/" + detail::pointerToken(e.key()), "missing");
        if (a != actual.end())
            return report(pointer + "/" + detail::pointerToken(a.key()), "unexpected " + detail::shown(a.value()));
        return std::nullopt;
    }
    if (expected.is_array()) {
        // Shared elements come before the length: [1,9] against [1,2,3] reports "/1", and only
        // [1,2] against [1,2,3] reports "/2" as unexpected.
        const std::size_t common = std::min(expected.size(), actual.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (auto diff = firstDifference(expected[i], actual[i], pointer + "/" + std::to_string(i)))
                return diff;
        }
        if (expected.size() != actual.size())
            return report(pointer + "/" + std::to_string(common),
                expected.size() > actual.size() ? "missing " + detail::shown(expected[common])
                                                : "unexpected " + detail::shown(actual[common]));
        return std::nullopt;
    }
    // Integers and reals stay apart: 443 and 443.0 are different documents for the core.
    if (expected != actual || expected.is_number_integer() != actual.is_number_integer())
        return report(pointer, "expected " + detail::shown(expected) + ", got " + detail::shown(actual));
    return std::nullopt;
}

} // namespace corvana::test

// Compares two JSON documents member by member and fails with the first differing JSON pointer.
#define CORVANA_COMPARE_JSON(actual, expected)                                                                         \
    do {                                                                                                               \
        if (const auto corvanaJsonDiff = corvana::test::firstDifference((expected), (actual)))                         \
            QFAIL(qPrintable(*corvanaJsonDiff));                                                                       \
    } while (false)
