#pragma once

#include "models/subscribe_data.h"
#include "services/panel_access.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvana {

// What the live-chat page loads: the chat address (with the user's e-mail) and the script
// that hands the agent the user's subscription. With panel access it first reads the
// subscription; without it (the start-up error screen) or when that read fails, the chat
// opens without one.
class CrispChatState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvana::PanelAccess *panel READ panel WRITE setPanel NOTIFY panelChanged)
    // The build's chat site; tests set their own.
    Q_PROPERTY(QString websiteId READ websiteId WRITE setWebsiteId NOTIFY websiteIdChanged)
    // The chat service's embed page; tests point it at a local server.
    Q_PROPERTY(QString embedPage READ embedPage WRITE setEmbedPage NOTIFY embedPageChanged)
    // Set once the address is known; empty until then.
    Q_PROPERTY(QString url READ url NOTIFY readyChanged)
    // Run in the page after every completed navigation; empty without a subscription.
    Q_PROPERTY(QString script READ script NOTIFY readyChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    explicit CrispChatState(QObject *parent = nullptr);

    [[nodiscard]] PanelAccess *panel() const { return m_panel; }
    void setPanel(PanelAccess *panel);
    [[nodiscard]] const QString &websiteId() const { return m_websiteId; }
    void setWebsiteId(const QString &id);
    [[nodiscard]] const QString &embedPage() const { return m_embedPage; }
    void setEmbedPage(const QString &page);
    [[nodiscard]] const QString &url() const { return m_url; }
    [[nodiscard]] const QString &script() const { return m_script; }
    [[nodiscard]] bool ready() const { return m_ready; }

    Q_INVOKABLE void start() { prepare(); }
    // The web view asks before it follows a navigation: true to follow; false when the
    // address went to the browser instead or was refused (CrispHelper::navigation).
    Q_INVOKABLE bool followNavigation(const QUrl &target, bool mainFrame);
    // A new window the page asked for: a web page opens in the browser, anything else nowhere.
    Q_INVOKABLE bool openNewWindow(const QUrl &target);
    QCoro::Task<> prepare();
    // Without reading the panel.
    void prepareWith(const std::optional<SubscribeData> &subscribe);

signals:
    void panelChanged();
    void websiteIdChanged();
    void embedPageChanged();
    void readyChanged();

private:
    QPointer<PanelAccess> m_panel;
    QString m_websiteId;
    QString m_embedPage;
    QString m_url;
    QString m_script;
    bool m_ready = false;
};

} // namespace corvana
