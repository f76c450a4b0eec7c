#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace corvana {

// Where the user's traffic leaves the internet, as a geolocation service sees it.
struct IpLocation
{
    QString ip;
    double lat = 0;
    double lon = 0;
    QString country;
    QString city;

    // "IpLocation(1.2.3.4, 日本 东京, 35.6895/139.6917)"
    [[nodiscard]] QString toString() const;
    friend bool operator==(const IpLocation &, const IpLocation &) = default;
};

// The member names one geolocation service answers with.
struct IpAnswerKeys
{
    const char *ip;
    const char *lat;
    const char *lon;
};

// Reads a geolocation answer: a JSON object of at most `maxBytes` with numeric coordinates
// under `keys`, and the address, "country" and "city" as texts when present. Nothing when a
// coordinate is missing or not a number; throws std::runtime_error (with the reason) when the
// answer is not such an object at all.
std::optional<IpLocation> readIpLocation(const QByteArray &body, const IpAnswerKeys &keys, std::size_t maxBytes);

} // namespace corvana
