// One share link of any scheme.

#include "fuzz_support.h"

#include "nodes/subscription.h"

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
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const QString line = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const auto record = corvana::SingboxSubscription::parseNodeUri(line);
    if (record)
        corvana::fuzz::checkRecord(*record);
    // The subscription reader hands lines over as UTF-8; it must read them exactly as the
    // text form is read.
    if (corvana::ProtoUtils::isUtf8(bytes)) {
        const auto fromText = corvana::SingboxSubscription::parseNodeUri(corvana::ProtoUtils::textFromUtf8(bytes));
        if (corvana::SingboxSubscription::parseNodeUtf8(bytes) != fromText)
            std::abort();
    }
    // Masking runs over the same text when nothing could be read from it.
    (void)corvana::ProtoUtils::redactLinks(line);
    return 0;
}
