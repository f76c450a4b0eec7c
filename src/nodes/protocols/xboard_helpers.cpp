#include "nodes/protocols/xboard_helpers.h"

#include "config/build_config.h"

namespace corvana {

PanelDialect XboardHelpers::dialect(const QString &backendType)
{
    return backendType == QLatin1String("XBoard") ? PanelDialect::Xboard : PanelDialect::V2Board;
}

PanelDialect XboardHelpers::configuredDialect() { return configuredDialect(config()); }

PanelDialect XboardHelpers::configuredDialect(const BuildConfig &cfg)
{
    return dialect(cfg.value(QStringLiteral("backend_type"), QString()));
}

std::string XboardHelpers::credential(const PanelNode &node, const QString &uuid)
{
    if (const auto *password = ProtoUtils::member(node, "password"))
        return ProtoUtils::textOf(password);
    return ProtoUtils::utf8(uuid);
}

nlohmann::ordered_json XboardHelpers::settings(const PanelNode &node) { return settingsRef(node); }

const nlohmann::ordered_json &XboardHelpers::settingsRef(const PanelNode &node)
{
    return ProtoUtils::objectOrEmpty(node, "protocol_settings");
}

std::optional<QString> XboardHelpers::fingerprint(const nlohmann::ordered_json &value)
{
    const auto text = fingerprintUtf8(&value);
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

std::optional<std::string> XboardHelpers::fingerprintUtf8(const nlohmann::ordered_json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        const QString trimmed = QString::fromStdString(value->get_ref<const std::string &>()).trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed.toStdString();
    }
    if (value->is_object()) {
        const auto *inner = ProtoUtils::member(*value, "fingerprint");
        if (inner && inner->is_string() && !inner->get_ref<const std::string &>().empty())
            return inner->get<std::string>();
    }
    return std::nullopt;
}

void XboardHelpers::addTransport(const PanelNode &node, const std::string &network, QueryMap &query, Kcp kcp)
{
    using json = nlohmann::ordered_json;
    const json &ns = ProtoUtils::objectOrEmpty(settingsRef(node), "network_settings");
    const auto copyIfPresent = [&](const char *from, const char *to) {
        if (const auto *value = ProtoUtils::member(ns, from))
            query[to] = *value;
    };

    if (network == "ws") {
        query["type"] = "ws";
        copyIfPresent("path", "path");
        const auto *headers = ProtoUtils::member(ns, "headers");
        if (const auto *host = headers ? ProtoUtils::member(*headers, "Host") : nullptr)
            query["host"] = *host;
    } else if (network == "grpc") {
        query["type"] = "grpc";
        copyIfPresent("serviceName", "serviceName");
    } else if (network == "h2") {
        query["type"] = "http";
        copyIfPresent("path", "path");
        if (const auto *host = ProtoUtils::member(ns, "host"))
            query["host"] = ProtoUtils::joinedList(*host);
    } else if (network == "httpupgrade" || network == "xhttp") {
        query["type"] = network;
        copyIfPresent("path", "path");
        query["host"] = upgradeHost(ns, node);
        if (network == "xhttp") {
            query["mode"] = ProtoUtils::valueOr(ns, "mode", "auto");
            if (auto extra = extraText(ns))
                query["extra"] = std::move(*extra);
        }
    } else if (network == "kcp" && kcp == Kcp::Add) {
        const auto *header = ProtoUtils::member(ns, "header");
        query["headerType"]
            = header && header->is_object() ? ProtoUtils::valueOr(*header, "type", "none") : json("none");
        copyIfPresent("seed", "seed");
    }
}

nlohmann::ordered_json XboardHelpers::upgradeHost(const nlohmann::ordered_json &networkSettings, const PanelNode &node)
{
    if (const auto *host = ProtoUtils::member(networkSettings, "host"))
        return *host;
    return ProtoUtils::valueOr(node, "host", "");
}

std::optional<std::string> XboardHelpers::extraText(const nlohmann::ordered_json &networkSettings)
{
    const auto *extra = ProtoUtils::member(networkSettings, "extra");
    if (!extra || !extra->is_object() || extra->empty())
        return std::nullopt;
    return extra->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace corvana
