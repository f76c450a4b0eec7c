// The panel's and the world's smaller documents: the notice list, the version document of
// the update check, the guest configuration the panel answers at discovery (as the
// registration form reads it) and the answers of both geolocation services. Each reader
// must accept or refuse any text; documents nested too deeply are refused by the parser.

#include "base/json_read.h"
#include "config/build_config.h"
#include "models/guest_rules.h"
#include "models/ip_location.h"
#include "models/notices.h"
#include "models/update_offer.h"

#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace {

using corvana::json::Value;

void readNotices(const Value &value)
{
    for (const corvana::Notice &notice : corvana::visibleNotices(value)) {
        // Shown texts are trimmed; a blank edge means the rule was skipped.
        for (const QString &text : {notice.title, notice.content}) {
            if (text != text.trimmed())
                std::abort();
        }
    }
}

void readVersionDocument(const Value &value)
{
    if (const auto offer = corvana::UpdateOffer::fromDocument(value)) {
        if (offer->version.isEmpty() || offer->downloadUrl.isEmpty())
            std::abort();
        // A version is never newer than itself, whatever its pieces hold.
        if (corvana::isNewerVersion(offer->version, offer->version))
            std::abort();
        (void)corvana::isNewerVersion(QStringLiteral("1.2.3"), offer->version);
    }
}

void readGuestConfig(const Value &value)
{
    const auto config = corvana::guestConfigOf(value);
    if (!config)
        return;
    if (!config->is_object())
        std::abort();
    corvana::RemoteConfig remote;
    remote.updateRemoteConfig(*config);
    const corvana::GuestRules rules = corvana::GuestRules::from(remote);
    for (const QString &domain : rules.domains)
        (void)domain.toUtf8();
}

void readLocation(const QByteArray &body)
{
    for (const corvana::IpAnswerKeys &keys :
        {corvana::IpAnswerKeys{"query", "lat", "lon"}, corvana::IpAnswerKeys{"ip", "latitude", "longitude"}}) {
        try {
            if (const auto location = corvana::readIpLocation(body, keys, 4096))
                (void)location->toString().toUtf8();
        } catch (const std::runtime_error &) {
            // Refused: not JSON, not an object, a text member of another kind, over the limit.
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    readLocation(bytes);
    const auto value = corvana::json::tryParse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!value)
        return 0;
    readNotices(*value);
    readVersionDocument(*value);
    readGuestConfig(*value);
    // Panels wrap payloads in "data"; the notice list and the version document arrive so.
    if (const Value *payload = corvana::json::member(*value, "data")) {
        readNotices(*payload);
        readVersionDocument(*payload);
    }
    return 0;
}
