#pragma once

#include "models/subscribe_data.h"

#include <QObject>
#include <QString>
#include <QUrl>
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

    // What the chat's web view does with a navigation or a new window the page asks for. The
    // chat page is outside content: it may show its own origin in the view, web pages open
    // in the browser, and nothing else (file:, javascript:, custom schemes) goes anywhere.
    enum class Navigation { Follow, OpenInBrowser, Refuse };
    // A navigation of the main frame stays in the view only on the chat page's own origin
    // (scheme, host and port); other web pages go to the browser. Frames inside the page may
    // load web pages and the page's own about:, blob: and data: documents.
    [[nodiscard]] static Navigation navigation(const QUrl &chatPage, const QUrl &target, bool mainFrame);
    // Links the agent sends (target=_blank, window.open): web pages go to the browser.
    [[nodiscard]] static Navigation newWindow(const QUrl &target);

    // Signing out: nothing to forget, the chat keeps no state outside its page.
    Q_INVOKABLE void reset() { }

    [[nodiscard]] bool enabled() const { return isEnabled(); }
    [[nodiscard]] QString websiteIdText() const { return websiteId().value_or(QString()); }
};

} // namespace corvana
