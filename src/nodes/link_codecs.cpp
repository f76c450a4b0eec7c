/*
 * Ties each share-link protocol to its prefixes, panel type names, reader and two writers in one
 * constant table, and finds entries in it by link, panel type or protocol. A caller looks a codec
 * up, then uses parse() on a link or write() on a panel node. The lookups return pointers into the
 * table, which stay valid for the whole run and must not be freed.
 */
#include "nodes/link_codecs.h"

#include "config/build_config.h"
#include "nodes/protocols/codec_functions.h"
#include "nodes/protocols/proto_utils.h"

#include <algorithm>

namespace corvana {

namespace {

// Values follow the member order of LinkCodec, with the V2Board writer before the Xboard one. Both
// writers have the same type, so a swapped pair would still compile.
constexpr LinkCodec kCodecs[] = {
    {"vmess", {"vmess://"}, {"vmess"}, &codecs::readVmess, &codecs::writeVmessV2Board, &codecs::writeVmessXboard},
    {"vless", {"vless://"}, {"vless"}, &codecs::readVless, &codecs::writeVlessV2Board, &codecs::writeVlessXboard},
    {"trojan", {"trojan://"}, {"trojan"}, &codecs::readTrojan, &codecs::writeTrojanV2Board, &codecs::writeTrojanXboard},
    {"shadowsocks", {"ss://"}, {"shadowsocks", "ss"}, &codecs::readShadowsocks, &codecs::writeShadowsocksV2Board,
        &codecs::writeShadowsocksXboard},
    // Panels call Hysteria 2 nodes "hysteria" with a version field; version 1 has no link.
    {"hysteria2", {"hysteria2://", "hy2://"}, {"hysteria", "hysteria2", "hy2"}, &codecs::readHysteria2,
        &codecs::writeHysteria2V2Board, &codecs::writeHysteria2Xboard},
    {"anytls", {"anytls://"}, {"anytls"}, &codecs::readAnyTls, &codecs::writeAnyTlsV2Board, &codecs::writeAnyTlsXboard},
};

} // namespace

PanelDialect panelDialect(const QString &backendType)
{
    return backendType == QLatin1String("XBoard") ? PanelDialect::Xboard : PanelDialect::V2Board;
}

PanelDialect configuredPanelDialect(const BuildConfig &cfg)
{
    // An absent setting falls back to the empty text and so to the V2Board form.
    return panelDialect(cfg.value(QStringLiteral("backend_type"), QString()));
}

PanelDialect configuredPanelDialect()
{
    return configuredPanelDialect(config());
}

bool LinkCodec::readsLink(std::string_view link) const noexcept
{
    // Every link starts with the empty text, so an unused place must be skipped or it would match
    // them all.
    return std::any_of(schemes.begin(), schemes.end(),
        [&](std::string_view scheme) { return !scheme.empty() && link.substr(0, scheme.size()) == scheme; });
}

bool LinkCodec::writesPanelType(std::string_view lowerCaseType) const noexcept
{
    return std::any_of(panelTypes.begin(), panelTypes.end(),
        [&](std::string_view type) { return !type.empty() && type == lowerCaseType; });
}

std::optional<NodeRecord> LinkCodec::parse(std::string_view link) const noexcept
{
    try {
        // An exception that left this noexcept function would end the program, so it becomes "no
        // value" here.
        return read(link);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<NodeRecord> LinkCodec::parse(const QString &link) const noexcept
{
    try {
        // The conversion allocates and can throw as well, so it stays inside the try.
        return read(ProtoUtils::utf8(link));
    } catch (...) {
        return std::nullopt;
    }
}

std::span<const LinkCodec> linkCodecs() noexcept
{
    return kCodecs;
}

const LinkCodec *codecForLink(std::string_view link) noexcept
{
    for (const LinkCodec &codec : kCodecs) {
        if (codec.readsLink(link))
            return &codec;
    }
    return nullptr;
}

const LinkCodec *codecForPanelType(std::string_view type) noexcept
{
    // Type names are short; anything longer than the longest known one is no match.
    char lower[16];
    // This bound also keeps the loop below inside the buffer. Exactly 16 characters fit, as no
    // terminator is stored.
    if (type.size() > sizeof lower)
        return nullptr;
    for (std::size_t i = 0; i < type.size(); ++i) {
        const char c = type[i];
        // Folds ASCII letters only, whatever the locale: "VMess" becomes "vmess".
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const std::string_view lowered(lower, type.size());
    for (const LinkCodec &codec : kCodecs) {
        if (codec.writesPanelType(lowered))
            return &codec;
    }
    return nullptr;
}

const LinkCodec *codecForProtocol(std::string_view protocol) noexcept
{
    for (const LinkCodec &codec : kCodecs) {
        // Compared exactly, unlike panel types: "VMess" and "ss" find nothing here.
        if (codec.protocol == protocol)
            return &codec;
    }
    return nullptr;
}

} // namespace corvana
