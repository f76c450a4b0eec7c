#pragma once

#include "services/http_client.h"
#include "services/panel_paths.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvana {

class BuildConfig;
class PanelAccess;
class RemoteConfig;
struct ApiClientOptions;

// Public DNS-over-HTTPS resolvers with a JSON interface, asked in this order.
const QStringList &defaultDohResolvers();

struct DiscoveryOptions
{
    QStringList resolvers = defaultDohResolvers();
    HttpTimeouts timeouts{5000, 5000, 5000};
    QString dnsApiList;
    QString ossApiList;
    QString fallbackApi;
    QString apiSecret;
    // Payload encryption of the panel (`api_encrypt` exactly "true" and a secret).
    bool encrypt = false;
    // Prefix + "guest/comm/config".
    QString probePath = QStringLiteral("api/v1/") + panel_paths::kGuestConfig;

    static DiscoveryOptions fromConfig(const BuildConfig &cfg);
};

struct ProbeResult
{
    nlohmann::ordered_json guestConfig;
    QString candidate;
};

// Trims blanks, then strips every trailing "/".
QString normalizeUrl(const QString &url);
// A JSON array of URLs, or URLs separated by commas and line breaks.
QStringList parseUrlList(const QString &text);

// Finds candidate panel base URLs and the first one that answers.
class ApiDiscovery
{
public:
    ApiDiscovery(DiscoveryOptions options, QString userAgent);

    QCoro::Task<QStringList> fetchTxtCandidates(QString name);
    QCoro::Task<QStringList> fetchCandidates(QString url);
    QCoro::Task<std::optional<nlohmann::ordered_json>> probeApi(QString candidate);
    // All probes at once; the first to answer wins, later answers are dropped.
    QCoro::Task<std::optional<ProbeResult>> probeFirstAvailable(QStringList candidates);

    // Every candidate of the configured sources, de-duplicated in the order first found.
    QCoro::Task<QStringList> gatherCandidates();

    [[nodiscard]] const DiscoveryOptions &options() const { return m_options; }

    // The HTTP client and settings, shared with probes that outlive a decided result.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    DiscoveryOptions m_options;
};

// Stores the guest configuration and activates the candidate through the panel access.
QString activate(const QString &candidate, const nlohmann::ordered_json &guestConfig, RemoteConfig &remote,
    PanelAccess &panel, const ApiClientOptions &clientOptions);

// The whole discovery of one bootstrap, as configured: the activated base URL, or no value.
QCoro::Task<std::optional<QString>> initApi(PanelAccess &panel);
// The same with explicit sources and client options (the command-line tool, tests).
QCoro::Task<std::optional<QString>> initApi(
    DiscoveryOptions options, RemoteConfig &remote, PanelAccess &panel, ApiClientOptions clientOptions);

} // namespace corvana
