#pragma once

#include "base/app_logger.h"
#include "services/panel_access.h"
#include "services/request.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace corvana {

class ApiClient;

// One request a screen sends to the panel.
struct PanelCall
{
    enum class Method { Get, Post };

    Method method = Method::Get;
    QString path;
    // The form or JSON body of a POST.
    std::optional<nlohmann::ordered_json> body;
    // The query of a GET.
    QMap<QString, QString> query;
    // Logged before the failure ("[Ticket] reply failed: "); nothing is logged when empty.
    QString logContext;
    // Shown when the failure carries no message of its own (a translation key).
    const char *fallbackKey = "common.load_failed";
    // How loud the failure is logged; a read whose failure changes nothing logs it as debug.
    LogLevel logLevel = LogLevel::Warning;

    [[nodiscard]] PanelCall loggedAs(LogLevel level) &&
    {
        logLevel = level;
        return std::move(*this);
    }

    static PanelCall get(QString path, QString logContext, const char *fallbackKey)
    {
        return {Method::Get, std::move(path), std::nullopt, {}, std::move(logContext), fallbackKey};
    }
    static PanelCall post(
        QString path, std::optional<nlohmann::ordered_json> body, QString logContext, const char *fallbackKey)
    {
        return {Method::Post, std::move(path), std::move(body), {}, std::move(logContext), fallbackKey};
    }
};

// How a panel call from a screen ended.
struct PanelOutcome
{
    // The panel's answer when the call succeeded.
    std::optional<ApiResponse> response;
    // Why it failed; already logged with the call's context.
    std::exception_ptr failure;
    // The text to show for the failure (the panel's message, the network's, or the fallback).
    QString error;
    // The screen went away while the panel answered: the caller must not touch it.
    bool screenGone = false;

    [[nodiscard]] bool ok() const { return response.has_value(); }
};

// What every screen that talks to the panel shares: the panel access it is handed, the one
// way a call is sent and its failure reported, and messages sent as intents (showMessage)
// that the view turns into toasts.
class PanelCallState : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(corvana::PanelAccess *panel READ panel WRITE setPanel NOTIFY panelChanged REQUIRED)
public:
    explicit PanelCallState(PanelAccess *panel = nullptr, QObject *parent = nullptr);

    [[nodiscard]] PanelAccess *panel() const { return m_panel; }
    void setPanel(PanelAccess *panel);

signals:
    void panelChanged();
    // kind is an AppToast::Kind; text is ready to show.
    void showMessage(int kind, const QString &text);

protected:
    // The panel's current client; throws NotActivatedError without panel access or client,
    // which callPanel reports with the fallback text like any other failure.
    [[nodiscard]] std::shared_ptr<ApiClient> client() const;

    // Sends the call. A failure is logged with the call's context and comes back with the
    // text to show; nothing is shown, for screens that show failures in their own view.
    QCoro::Task<PanelOutcome> sendPanel(PanelCall call);
    // Sends the call; a failure is logged and shown as an error toast. The answer comes back
    // when the call succeeded. Nothing comes back when it failed (already shown) or when the
    // screen went away meanwhile: either way the caller returns at once without touching it.
    QCoro::Task<std::optional<ApiResponse>> callPanel(PanelCall call);

    void showKey(int kind, const char *key);
    void showError(const char *key);
    void showSuccess(const char *key);
    // The text a failure shows: the panel's own message, the network message or the
    // translated fallback key.
    [[nodiscard]] static QString failureMessage(std::exception_ptr failure, const char *fallbackKey);
    // The same, after logging `logContext` followed by the failure.
    [[nodiscard]] static QString failureMessage(
        const QString &logContext, std::exception_ptr failure, const char *fallbackKey);
    // A failure shown as an error toast, logged first when `logContext` is given.
    void reportFailure(const QString &logContext, std::exception_ptr failure, const char *fallbackKey);

private:
    QPointer<PanelAccess> m_panel;
};

} // namespace corvana
