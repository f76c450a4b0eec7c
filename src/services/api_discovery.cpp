#include "services/api_discovery.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "config/build_config.h"
#include "models/guest_rules.h"
#include "services/crypto_helper.h"
#include "services/panel_access.h"
#include "services/request.h"

#include <QObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

namespace corvana {

const QStringList &defaultDohResolvers()
{
    static const QStringList resolvers = {
        QStringLiteral("https://dns.alidns.com/resolve"),
        QStringLiteral("https://doh.pub/dns-query"),
        QStringLiteral("https://dns.google/resolve"),
        QStringLiteral("https://cloudflare-dns.com/dns-query"),
        QStringLiteral("https://dns.quad9.net:5053/dns-query"),
    };
    return resolvers;
}

DiscoveryOptions DiscoveryOptions::fromConfig(const BuildConfig &cfg)
{
    DiscoveryOptions o;
    o.dnsApiList = cfg.value(QStringLiteral("dns_api_list"), QString());
    o.ossApiList = cfg.value(QStringLiteral("oss_api_list"), QString());
    o.fallbackApi = cfg.value(QStringLiteral("fallback_api"), QString());
    o.apiSecret = cfg.value(QStringLiteral("api_secret"), QString());
    // Encryption needs the flag and a secret. With the flag alone, encrypt stays false and
    // probeWith() reads the answer as it came.
    o.encrypt = cfg.isTrue(QStringLiteral("api_encrypt")) && !o.apiSecret.isEmpty();
    o.probePath = apiPrefix(cfg.value(QStringLiteral("api_prefix"), QStringLiteral("api/v1/")))
        + QStringLiteral("guest/comm/config");
    return o;
}

QString normalizeUrl(const QString &url)
{
    // Without trailing slashes, equal addresses compare equal in gatherCandidates(), and
    // probeWith() can add its own slash: "host/api//" becomes "host/api".
    QString out = url.trimmed();
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

QStringList parseUrlList(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    QStringList pieces;
    // A list file is outside JSON: when it is not JSON within the limits it is read as text.
    const std::optional<json::Value> parsed = json::tryParse(trimmed.toStdString());
    // In a JSON array the items that are not strings are skipped. Any other content, a JSON object
    // included, is split as plain text.
    if (parsed && parsed->is_array()) {
        for (const auto &item : *parsed) {
            if (item.is_string())
                pieces << QString::fromStdString(item.get<std::string>());
        }
    } else {
        // A run of commas and line breaks is one separator, so a comma followed by a line break
        // does not leave an empty piece between two addresses.
        static const QRegularExpression separators(QStringLiteral("[,\\r\\n]+"));
        pieces = trimmed.split(separators);
    }
    QStringList urls;
    for (const auto &piece : pieces) {
        if (!piece.trimmed().isEmpty())
            urls << normalizeUrl(piece);
    }
    return urls;
}

namespace {

// Unlike parseUrlList(), this splits on commas only and keeps trailing slashes, since the entries
// are DNS names and list URLs, not panel addresses.
QStringList splitList(const QString &value)
{
    QStringList out;
    for (const auto &piece : value.split(QLatin1Char(','))) {
        if (!piece.trimmed().isEmpty())
            out << piece.trimmed();
    }
    return out;
}

// Tells probeFirstAvailable that its result is decided.
class Decision : public QObject
{
    Q_OBJECT
public:
    std::optional<ProbeResult> result;
    int outstanding = 0;
    bool decided = false;

    // Called once by each probe. The first success decides at once, while failures decide only
    // when the last one brings the count to zero. With three probes that fail, succeed and fail,
    // the second ends the race and the third only lowers the count.
    void finishOne(std::optional<ProbeResult> found)
    {
        --outstanding;
        if (decided)
            return;
        if (found) {
            result = std::move(found);
            // Set before the signal, because the waiting coroutine may resume inside the emit and
            // must find the final state.
            decided = true;
            emit done();
        } else if (outstanding == 0) {
            decided = true;
            emit done();
        }
    }

signals:
    void done();
};

} // namespace

struct ApiDiscovery::Shared
{
    Shared(DiscoveryOptions o, QString ua)
        : options(std::move(o))
        , userAgent(std::move(ua))
    { }

    HttpClient http;
    DiscoveryOptions options;
    QString userAgent;

    // Builds the part that list, DNS and probe requests have in common. The caller gets its own
    // copy, to which fetchTxtCandidates() adds an Accept header.
    HttpRequest request(const QUrl &url) const
    {
        HttpRequest req;
        req.url = url;
        req.timeouts = options.timeouts;
        req.maxBodyBytes = BodyLimits::discovery;
        req.headers.append({QByteArrayLiteral("User-Agent"), userAgent.toUtf8()});
        return req;
    }
};

// A probe holds the shared state itself, so it can finish after the discovery is gone.
static QCoro::Task<std::optional<json::Value>> probeWith(
    std::shared_ptr<ApiDiscovery::Shared> shared, QString candidate);

// The options are copied into Shared and then moved into m_options, so m_shared has to be
// initialised first. The order of declaration in the class decides that, not the order of this
// list.
ApiDiscovery::ApiDiscovery(DiscoveryOptions options, QString userAgent)
    : m_shared(std::make_shared<Shared>(options, std::move(userAgent)))
    , m_options(std::move(options))
{ }

QCoro::Task<QStringList> ApiDiscovery::fetchTxtCandidates(QString name)
{
    const auto shared = m_shared;
    appLogger().i(log_tag::kApi + QStringLiteral("DNS TXT query: ") + name);
    for (const QString &resolver : shared->options.resolvers) {
        try {
            QUrl url(resolver);
            QUrlQuery query(url);
            query.addQueryItem(QStringLiteral("name"), name);
            query.addQueryItem(QStringLiteral("type"), QStringLiteral("TXT"));
            url.setQuery(query);
            HttpRequest req = shared->request(url);
            req.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/dns-json")});
            HttpResponse response;
            try {
                response = co_await shared->http.send(req);
            } catch (const HttpError &error) {
                if (error.kind() == HttpError::Kind::BadResponse)
                    continue; // not 200: next resolver, nothing to report
                throw;
            }
            if (response.status != 200)
                continue;
            const json::Value body = json::parse(response.body.toStdString());
            if (!body.is_object() || !body.contains("Answer") || !body["Answer"].is_array() || body["Answer"].empty())
                continue;
            QStringList urls;
            for (const auto &answer : body["Answer"]) {
                if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_string())
                    continue;
                QString data = QString::fromStdString(answer["data"].get<std::string>()).trimmed();
                while (data.size() >= 2 && data.startsWith(QLatin1Char('"')) && data.endsWith(QLatin1Char('"')))
                    data = data.mid(1, data.size() - 2);
                data = CryptoHelper::decryptOrPassthrough(data.trimmed(), shared->options.apiSecret);
                urls << parseUrlList(data);
            }
            if (!urls.isEmpty()) {
                appLogger().i(log_tag::kApi + QStringLiteral("DNS TXT candidates: ") + QString::number(urls.size()));
                co_return urls;
            }
        } catch (...) {
            appLogger().d(log_tag::kApi + QStringLiteral("DoH query failed (") + resolver + QStringLiteral("): ")
                + failureText(std::current_exception()));
        }
    }
    co_return QStringList();
}

QCoro::Task<QStringList> ApiDiscovery::fetchCandidates(QString url)
{
    const auto shared = m_shared;
    appLogger().i(log_tag::kApi + QStringLiteral("fetching candidate list: ") + url);
    try {
        HttpResponse response;
        try {
            response = co_await shared->http.send(shared->request(QUrl(url)));
        } catch (const HttpError &error) {
            if (error.kind() == HttpError::Kind::BadResponse)
                co_return QStringList();
            throw;
        }
        if (response.status != 200)
            co_return QStringList();
        const QString raw = QString::fromUtf8(response.body).trimmed();
        appLogger().d(log_tag::kApi + QStringLiteral("OSS raw response: ") + clipForLog(raw));
        const QStringList urls = parseUrlList(CryptoHelper::decryptOrPassthrough(raw, shared->options.apiSecret));
        appLogger().i(log_tag::kApi + QStringLiteral("candidates: ") + QString::number(urls.size()));
        co_return urls;
    } catch (...) {
        appLogger().e(
            log_tag::kApi + QStringLiteral("fetch candidate list failed: ") + failureText(std::current_exception()));
    }
    co_return QStringList();
}

static QCoro::Task<std::optional<json::Value>> probeWith(
    std::shared_ptr<ApiDiscovery::Shared> shared, QString candidate)
{
    const QString address = candidate + QLatin1Char('/') + shared->options.probePath;
    appLogger().i(log_tag::kApi + QStringLiteral("probing: ") + address);
    try {
        const HttpResponse response = co_await shared->http.send(shared->request(QUrl(address)));
        if (response.status != 200)
            co_return std::nullopt;
        QString text = QString::fromUtf8(response.body);
        if (shared->options.encrypt)
            text = CryptoHelper::decryptOrPassthrough(text, shared->options.apiSecret);
        co_return guestConfigOf(json::parse(text.toStdString()));
    } catch (...) {
        appLogger().e(log_tag::kApi + QStringLiteral("probe failed (") + candidate + QStringLiteral("): ")
            + failureText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<json::Value>> ApiDiscovery::probeApi(QString candidate)
{
    co_return co_await probeWith(m_shared, std::move(candidate));
}

QCoro::Task<std::optional<ProbeResult>> ApiDiscovery::probeFirstAvailable(QStringList candidates)
{
    // With no probe started, nothing would call finishOne() and the wait for done() would never
    // end.
    if (candidates.isEmpty())
        co_return std::nullopt;
    auto decision = std::make_shared<Decision>();
    // The full count has to be set before the first probe starts, or an early failure could bring
    // it to zero and end the race too soon.
    decision->outstanding = int(candidates.size());
    // The lambda takes parameters instead of captures: a coroutine copies its parameters into its
    // frame, while captures would die with the temporary lambda at the end of the statement.
    for (const QString &candidate : candidates) {
        // Detached: each probe reports to the decision and keeps the client alive itself.
        [](std::shared_ptr<Decision> decision, std::shared_ptr<Shared> shared, QString candidate) -> QCoro::Task<> {
            auto config = co_await probeWith(shared, candidate);
            decision->finishOne(
                config ? std::optional<ProbeResult>(ProbeResult{std::move(*config), candidate}) : std::nullopt);
        }(decision, m_shared, candidate);
    }
    // A probe can finish without ever suspending, and done() is then emitted before anyone
    // listens. Waiting for it after that would hang, so the flag is checked first.
    if (!decision->decided)
        co_await qCoro(decision.get(), &Decision::done);
    co_return decision->result;
}

QCoro::Task<QStringList> ApiDiscovery::gatherCandidates()
{
    // Started together, awaited in start order: the lists keep the configured order.
    std::vector<QCoro::Task<QStringList>> fetches;
    for (const QString &name : splitList(m_options.dnsApiList))
        fetches.push_back(fetchTxtCandidates(name));
    for (const QString &url : splitList(m_options.ossApiList))
        fetches.push_back(fetchCandidates(url));

    QStringList candidates;
    for (auto &fetch : fetches) {
        for (const QString &url : co_await fetch) {
            // The first occurrence keeps its place: a, b from DNS and b, c from a list give a, b,
            // c.
            if (!candidates.contains(url))
                candidates << url;
        }
    }
    if (!m_options.fallbackApi.isEmpty()) {
        // Normalized like the others, so a fallback that was already found is not probed twice.
        const QString fallback = normalizeUrl(m_options.fallbackApi);
        if (!candidates.contains(fallback))
            candidates << fallback;
    }
    co_return candidates;
}

QString activate(const QString &candidate, const json::Value &guestConfig, RemoteConfig &remote, PanelAccess &panel,
    const ApiClientOptions &clientOptions)
{
    remote.updateRemoteConfig(guestConfig);
    panel.activate(candidate, clientOptions);
    appLogger().i(log_tag::kApi + QStringLiteral("activated: ") + candidate);
    return candidate;
}

QCoro::Task<std::optional<QString>> initApi(PanelAccess &panel)
{
    return initApi(DiscoveryOptions::fromConfig(config()), remoteConfig(), panel, panel.clientOptions());
}

QCoro::Task<std::optional<QString>> initApi(
    DiscoveryOptions options, RemoteConfig &remote, PanelAccess &panel, ApiClientOptions clientOptions)
{
    // The application owns the panel access for the whole run; discovery never outlives it.
    const QString userAgent = co_await buildUserAgent();
    ApiDiscovery discovery(std::move(options), userAgent);
    const QStringList candidates = co_await discovery.gatherCandidates();
    if (candidates.isEmpty())
        co_return std::nullopt;
    appLogger().i(log_tag::kApi + QStringLiteral("candidates count: ") + QString::number(candidates.size()));
    const auto result = co_await discovery.probeFirstAvailable(candidates);
    if (!result) {
        appLogger().i(log_tag::kApi + QStringLiteral("all candidates unavailable"));
        co_return std::nullopt;
    }
    co_return activate(result->candidate, result->guestConfig, remote, panel, clientOptions);
}

} // namespace corvana

#include "api_discovery.moc"
