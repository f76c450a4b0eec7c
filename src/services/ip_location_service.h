#pragma once

#include "models/ip_location.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvana {

struct IpLocationOptions
{
    // A JSON service over plain HTTP ("/json/" with field and language query) and, as the
    // fallback, one over HTTPS ("/geoip"). Tests point both at local servers.
    QUrl primaryBase = QUrl(QStringLiteral("http://ip-api.com"));
    QUrl fallbackBase = QUrl(QStringLiteral("https://api.ip.sb"));
    int connectTimeoutMs = 5000;
    int receiveTimeoutMs = 5000;
    // Geolocation answers are a few hundred bytes; anything far larger is not one.
    int maxBodyBytes = 64 * 1024;
};

// Looks up the exit location, through the core's local HTTP proxy while it carries the
// traffic, trying the fallback service when the primary gives nothing. Never throws.
class IpLocationService
{
public:
    explicit IpLocationService(IpLocationOptions options = {});

    // Both proxy parts given: the lookups go through that HTTP proxy; otherwise direct. The
    // primary service names the place in the language for `locale` (the client's locale).
    QCoro::Task<std::optional<IpLocation>> fetch(
        std::optional<QString> proxyHost, std::optional<int> proxyPort, QString locale = {}) const;

    // The primary service's language for a client locale. It has English, Japanese and
    // simplified Chinese but not traditional Chinese, Korean or Vietnamese, whose readers get
    // English rather than simplified Chinese.
    [[nodiscard]] static QString serviceLanguage(const QString &locale);

    [[nodiscard]] const IpLocationOptions &options() const { return m_options; }

private:
    IpLocationOptions m_options;
};

} // namespace corvana
