// The panel's node list: one node object, or an array of them, as JSON. Input that is not
// JSON is of no interest here (the panel client rejects it before nodes are converted).

#include "fuzz_support.h"

#include "base/json_read.h"
#include "nodes/link_codecs.h"
#include "nodes/subscription.h"

#include <cstddef>
#include <cstdint>

namespace {

using corvana::PanelDialect;

void convert(const corvana::PanelNode &node, const QString &uuid)
{
    for (const PanelDialect dialect : {PanelDialect::V2Board, PanelDialect::Xboard}) {
        if (const auto link = corvana::SingboxSubscription::nativeToUri(uuid, node, dialect)) {
            if (const auto record = corvana::SingboxSubscription::parseNodeUri(*link))
                corvana::fuzz::checkRecord(*record);
        }
        // The converters themselves, past the host and type checks of the dispatch: none of
        // them may throw whatever the node holds.
        for (const corvana::LinkCodec &codec : corvana::linkCodecs())
            (void)codec.write(dialect, uuid, node);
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
    // The same reader the panel client uses: too deep or malformed input never reaches a converter.
    const auto parsed = corvana::json::tryParse(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!parsed)
        return 0;
    const nlohmann::ordered_json &value = *parsed;
    // The account's uuid comes from the panel too; a node may carry one to try.
    const auto *uuidValue = corvana::json::member(value, "uuid");
    const QString uuid = uuidValue ? QString::fromStdString(corvana::json::textOf(uuidValue))
                                   : QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
    if (value.is_array()) {
        for (const auto &node : value)
            convert(node, uuid);
    } else {
        convert(value, uuid);
    }
    return 0;
}
