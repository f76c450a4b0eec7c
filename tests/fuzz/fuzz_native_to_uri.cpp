// The panel's node list: one node object, or an array of them, as JSON. Input that is not
// JSON is of no interest here (the panel client rejects it before nodes are converted).

#include "fuzz_support.h"

#include "nodes/protocols/anytls.h"
#include "nodes/protocols/hysteria2.h"
#include "nodes/protocols/shadowsocks.h"
#include "nodes/protocols/trojan.h"
#include "nodes/protocols/vless.h"
#include "nodes/protocols/vmess.h"
#include "nodes/subscription.h"

#include <cstddef>
#include <cstdint>

namespace {

using corvana::PanelDialect;

void convert(const corvana::PanelNode &node, const QString &uuid)
{
    for (const PanelDialect dialect : { PanelDialect::V2Board, PanelDialect::Xboard }) {
        if (const auto link = corvana::SingboxSubscription::nativeToUri(uuid, node, dialect)) {
            if (const auto record = corvana::SingboxSubscription::parseNodeUri(*link))
                corvana::fuzz::checkRecord(*record);
        }
        // The converters themselves, past the host and type checks of the dispatch: none of
        // them may throw whatever the node holds.
        (void)corvana::Vmess::buildUri(uuid, node, dialect);
        (void)corvana::Vless::buildUri(uuid, node, dialect);
        (void)corvana::Trojan::buildUri(uuid, node, dialect);
        (void)corvana::Shadowsocks::buildUri(uuid, node, dialect);
        (void)corvana::Hysteria2::buildUri(uuid, node, dialect);
        (void)corvana::AnyTls::buildUri(uuid, node, dialect);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    corvana::fuzz::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (value.is_discarded())
        return 0;
    // The account's uuid comes from the panel too; a node may carry one to try.
    const auto *uuidValue = corvana::ProtoUtils::member(value, "uuid");
    const QString uuid = uuidValue ? QString::fromStdString(corvana::ProtoUtils::textOf(uuidValue))
                                   : QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
    if (value.is_array()) {
        for (const auto &node : value)
            convert(node, uuid);
    } else {
        convert(value, uuid);
    }
    return 0;
}
