#pragma once

#include "models/subscribe_data.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace corvana {

class BuildConfig;

// Live chat on the hosted Crisp service: whether this build has it, the address of the
// service's embeddable chat page, and the script that hands the agent the user's
// subscription. The chat keeps no state outside its page.
class CrispHelper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled CONSTANT)
    Q_PROPERTY(QString websiteId READ websiteIdText CONSTANT)
public:
    // No default constructor: QML would use it and make an instance of its own.
    explicit CrispHelper(QObject *parent);
    static CrispHelper *create(QQmlEngine *, QJSEngine *);

    // The build's "crisp_id" when it is not empty.
    [[nodiscard]] static std::optional<QString> websiteId();
    [[nodiscard]] static std::optional<QString> websiteId(const BuildConfig &cfg);
    [[nodiscard]] static bool isEnabled() { return websiteId().has_value(); }

    // The embed page: "…/chat/embed/?website_id=<id>&locale=zh", with "&user_email=<e-mail
    // encoded as a URI component>" when the e-mail is not empty.
    [[nodiscard]] static QString chatUrl(
        const QString &websiteId, const QString &email = {}, const QString &embedPage = defaultEmbedPage());
    // The hosted service's embed page, "https://go.crisp.chat/chat/embed/".
    [[nodiscard]] static QString defaultEmbedPage();

    // Text made safe inside a double-quoted script string.
    [[nodiscard]] static QString escapeJs(const QString &text);

    // The script that sets the chat's session data from the record, polling every 500 ms
    // (at most 21 times) for the chat object; empty without a record.
    [[nodiscard]] static QString metadataScript(const std::optional<SubscribeData> &subscribe);

    // Signing out: nothing to forget, the chat keeps no state outside its page.
    Q_INVOKABLE void reset() { }

    [[nodiscard]] bool enabled() const { return isEnabled(); }
    [[nodiscard]] QString websiteIdText() const { return websiteId().value_or(QString()); }
};

} // namespace corvana
