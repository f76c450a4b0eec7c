#pragma once

#include "base/platform_name.h"
#include "models/update_offer.h"
#include "services/http_client.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace corvana {

class PanelAccess;
class Preferences;

// Where the version document comes from.
struct UpdateSources
{
    // A document of our own (possibly encrypted with `apiSecret`); empty means the panel's
    // version endpoint.
    QString updateUrl;
    QString apiSecret;
    // The custom address gets a client of its own with these limits.
    HttpTimeouts timeouts{5000, 5000, 5000};
    // The machine the offer is for; the document's installers are Windows ones.
    QString platform = platformName();
    // Offered instead of an installer for another system; empty: no such offer.
    QString websiteUrl;

    // `update_url`, `api_secret` and `website_url` of the build configuration.
    static UpdateSources fromConfig();
};

// Finds out whether a newer build is published. C++ decides, QML presents: an offer is sent
// as updateSheetRequested() for the sheet host, every other outcome as showMessage() for the
// toasts. Outcomes of a check are delivered only while the screen that asked for it still
// exists. The application makes one, with its panel access, and QML reaches it as a singleton.
class UpdateChecker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    // No default constructor: QML would use it and make an instance of its own.
    explicit UpdateChecker(PanelAccess &panel, QObject *parent = nullptr);
    UpdateChecker(PanelAccess &panel, UpdateSources sources, QObject *parent = nullptr);

    // The instance set by the application (none before).
    static UpdateChecker *create(QQmlEngine *, QJSEngine *);
    static void setInstance(UpdateChecker *instance);

    // A manual check is running.
    [[nodiscard]] bool busy() const { return m_busy; }
    // The automatic check has run in this instance; the application keeps one for the process.
    [[nodiscard]] bool autoChecked() const { return m_autoChecked; }

    // The automatic check after a subscription load; only the first call does anything, and
    // it stays silent unless there is an update. `token` is the subscription token.
    Q_INVOKABLE void check(QObject *screen, const QString &token);
    // Answers with a message or the update sheet; ignored while one is running.
    Q_INVOKABLE void manualCheck(QObject *screen);
    QCoro::Task<> runCheck(QPointer<QObject> screen, QString token);
    QCoro::Task<> runManualCheck(QPointer<QObject> screen);

    QCoro::Task<std::optional<nlohmann::ordered_json>> fetchVersionData(QString token);
    QCoro::Task<std::optional<nlohmann::ordered_json>> fetchFromV2board(QString token);
    QCoro::Task<std::optional<nlohmann::ordered_json>> fetchFromCustomUrl(QString url, QString passphrase);

    // The download address as a URL the browser may open: http or https with a host. The
    // address is panel-controlled text; anything else (file:, custom schemes, bare paths)
    // could start programs or open local files.
    static std::optional<QUrl> browserUrl(const QString &address);
    // Opens the address in the system browser; refuses other schemes with an error message.
    Q_INVOKABLE bool openDownloadUrl(const QString &address);

    // The user chose "later" for this version: the automatic check stays quiet about it from
    // now on (kept in the preferences when the checker has them); a newer one is offered again.
    Q_INVOKABLE void postpone(const QString &version);
    Q_INVOKABLE [[nodiscard]] QString postponedVersion() const;
    // Where "later" is remembered across starts; none: for this run only.
    void setPreferences(Preferences *preferences) { m_prefs = preferences; }

signals:
    // The browser did not open this download address; the view shows it to copy or scan.
    void addressUnopened(const QString &address);
    void busyChanged();
    // `installer`: the address downloads this build; otherwise it is the website.
    void updateSheetRequested(
        const QString &currentVersion, const QString &targetVersion, const QString &downloadUrl, bool installer);
    // A text to show as a toast; kind is an AppToast::Kind.
    void showMessage(int kind, const QString &text);

private:
    void setBusy(bool busy);

    PanelAccess &m_panel;
    UpdateSources m_sources;
    Preferences *m_prefs = nullptr;
    QString m_postponed;
    bool m_autoChecked = false;
    bool m_busy = false;
};

} // namespace corvana
