// A whole subscription body, Base64 or plain, as a download delivers it.

#include "fuzz_support.h"

#include "nodes/subscription.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    corvana::fuzz::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The readers' own UTF-8 check must agree with Qt's decoder on every input.
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    QStringDecoder decoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // decode() is lazy: only the conversion to QString runs the decoder.
    const QString decoded = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (corvana::ProtoUtils::isUtf8(bytes) == decoder.hasError())
        std::abort();

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const corvana::NodeList nodes = corvana::SingboxSubscription::parseNodesFromSubscriptionText(text);
    for (const auto &node : nodes)
        corvana::fuzz::checkRecord(node);
    // The stock exclusion pattern runs over every list that acquisition returns.
    const corvana::NodeList kept
        = corvana::SingboxSubscription::applyNameFilter(nodes, QStringLiteral("剩余流量|距离下次重置流量|套餐到期"));
    if (kept.size() > nodes.size())
        std::abort();
    return 0;
}
