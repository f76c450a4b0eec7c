#include "services/singbox/node_acquisition.h"

#include "base/app_logger.h"
#include "base/json_read.h"
#include "base/log_tags.h"
#include "config/build_config.h"
#include "services/http_client.h"
#include "services/panel_access.h"
#include "services/panel_paths.h"
#include "services/request.h"

#include <QStringDecoder>

#include <stdexcept>

namespace corvana {

namespace {

const QString kFallbackUserAgent = QStringLiteral("CorvanaClient");

// The list answer of user/server/fetch; a body that came as text (payload encryption, or a
// panel that sends JSON as text/html) is decoded here. Text that is not JSON, or JSON nested
// past the reader's limit, is no list.
nlohmann::ordered_json decodedBody(const nlohmann::ordered_json &body)
{
    if (!body.is_string())
        return body;
    return json::tryParse(body.get_ref<const std::string &>()).value_or(nullptr);
}

HttpRequest subscriptionRequest(const QString &link)
{
    HttpRequest request;
    request.url = QUrl(link);
    request.timeouts.connectMs = SingboxSubscription::kSubscriptionConnectTimeoutMs;
    request.timeouts.receiveMs = SingboxSubscription::kSubscriptionReceiveTimeoutMs;
    request.maxBodyBytes = BodyLimits::subscription;
    request.secretAddress = true;
    const QString agent = cachedUserAgent().value_or(kFallbackUserAgent);
    request.headers.append({QByteArrayLiteral("User-Agent"), agent.toUtf8()});
    return request;
}

} // namespace

NodeAcquisition::NodeAcquisition(PanelAccess &panel)
    : m_panel(panel)
{ }

QCoro::Task<NodeList> NodeAcquisition::fetchNativeNodes(QString uuid)
{
    const std::shared_ptr<ApiClient> client = m_panel.client();
    const ApiResponse response = co_await client->get(panel_paths::kServerFetch);
    co_return SingboxSubscription::nodesFromPanelList(decodedBody(response.body), uuid, configuredPanelDialect());
}

QCoro::Task<NodeList> NodeAcquisition::fetchNodesFromSubscription(QString link)
{
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty())
        throw SubscriptionLinkError(QStringLiteral("订阅地址为空"));
    appLogger().d(log_tag::kSubscriptionParse + QStringLiteral("下载订阅指定订阅链接"));

    // A client of its own: the panel client carries the session and the panel's base address,
    // and the subscription host may be another server altogether.
    HttpClient http;
    const HttpResponse response = co_await http.send(subscriptionRequest(trimmed));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString body = decoder.decode(response.body);
    if (decoder.hasError())
        throw SubscriptionLinkError(QStringLiteral("订阅内容不是 UTF-8 文本"));
    co_return SingboxSubscription::applyNameFilter(SingboxSubscription::parseNodesFromSubscriptionText(body));
}

QCoro::Task<NodeList> NodeAcquisition::fetchNodes(QString subscriptionLink, QString uuid)
{
    std::optional<QString> failure;
    try {
        NodeList native = co_await fetchNativeNodes(uuid);
        if (!native.empty()) {
            appLogger().d(log_tag::kNodeFetch + QStringLiteral("原生接口返回 %1 个节点").arg(native.size()));
            co_return SingboxSubscription::applyNameFilter(native);
        }
    } catch (const std::exception &error) {
        failure = QString::fromStdString(error.what());
    }
    if (failure)
        appLogger().d(log_tag::kNodeFetch + QStringLiteral("原生接口失败，回退订阅链接: ") + *failure);
    else
        appLogger().d(log_tag::kNodeFetch + QStringLiteral("原生接口无数据，回退订阅链接"));
    co_return co_await fetchNodesFromSubscription(subscriptionLink);
}

} // namespace corvana
