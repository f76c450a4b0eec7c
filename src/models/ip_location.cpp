/*
 * Reads a geolocation answer into an IpLocation and prints one as text. The body is parsed first,
 * then the coordinates are checked, and only then are the text members read, so the first failing
 * stage decides how the failure is reported.
 */
#include "models/ip_location.h"

#include "base/json_read.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace corvana {

namespace {

// Shortest text that reads back as the same double, with ".0" on whole numbers.
QString degrees(double value)
{
    char buffer[32];
    // With no precision given, to_chars writes at most 24 characters for a double, so the buffer
    // cannot run out. It adds no terminating zero, hence the explicit length.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // The "n" test catches "nan" and "inf", and the "e" test exponents such as "1e+20"; 35 becomes
    // "35.0".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

// A text member: a string, or "" when missing; any other kind is an error.
QString textMember(const json::Value &object, const char *key)
{
    const json::Value *value = json::member(object, key);
    if (!value)
        return {};
    if (!value->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return json::qtext(value);
}

} // namespace

QString IpLocation::toString() const
{
    return QStringLiteral("IpLocation(") + ip + QStringLiteral(", ") + country + QLatin1Char(' ') + city
        + QStringLiteral(", ") + degrees(lat) + QLatin1Char('/') + degrees(lon) + QLatin1Char(')');
}

std::optional<IpLocation> readIpLocation(const QByteArray &body, const IpAnswerKeys &keys, std::size_t maxBytes)
{
    const json::Value object = json::parse(body, maxBytes);
    if (!object.is_object())
        throw std::runtime_error("answer is not a JSON object");
    const json::Value *lat = json::member(object, keys.lat);
    const json::Value *lon = json::member(object, keys.lon);
    // Tested before the texts: without usable coordinates the result is empty, even if "city" has
    // a kind that would throw.
    if (!lat || !lon || !lat->is_number() || !lon->is_number())
        return std::nullopt;
    IpLocation location;
    location.lat = lat->get<double>();
    location.lon = lon->get<double>();
    location.ip = textMember(object, keys.ip);
    location.country = textMember(object, "country");
    location.city = textMember(object, "city");
    return location;
}

} // namespace corvana
