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
#include <type_traits>
#include <variant>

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
    // How loud the failure is logged: a warning by default, an error when an action the user
    // asked for failed, debug for a read whose failure changes nothing.
    LogLevel logLevel = LogLevel::Warning;

    static PanelCall get(QString path, QString logContext, const char *fallbackKey)
    {
        return {Method::Get, std::move(path), std::nullopt, {}, std::move(logContext), fallbackKey};
    }
    static PanelCall post(
        QString path, std::optional<nlohmann::ordered_json> body, QString logContext, const char *fallbackKey)
    {
        return {Method::Post, std::move(path), std::move(body), {}, std::move(logContext), fallbackKey};
    }
    // The same call with its failure logged at `level`.
    [[nodiscard]] PanelCall loggedAs(LogLevel level) &&
    {
        logLevel = level;
        return std::move(*this);
    }
    [[nodiscard]] PanelCall loggedAsError() && { return std::move(*this).loggedAs(LogLevel::Error); }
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

// How a service call from a screen ended (a function of services/ that sends its own requests
// with the screen's client, such as billing::checkout).
template <typename T> struct ServiceOutcome
{
    // The call's result when it succeeded (std::monostate for a call without one).
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    // Why it failed; already logged when the call was given a log context.
    std::exception_ptr failure;
    // The text to show for the failure (the panel's message, the network's, or the fallback).
    QString error;
    // The screen went away while the panel answered: the caller must not touch it.
    bool screenGone = false;

    [[nodiscard]] bool ok() const { return value.has_value(); }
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

    // Runs `call(client)`, a service function that sends its own requests, with the failure
    // handled as sendPanel handles it: logged after `logContext` unless that is empty (as an
    // `level`), and nothing shown.
    template <typename T, typename Call>
    QCoro::Task<ServiceOutcome<T>> sendService(
        Call call, QString logContext, const char *fallbackKey, LogLevel level = LogLevel::Warning)
    {
        const QPointer<PanelCallState> self(this);
        ServiceOutcome<T> outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await call(client());
                outcome.value.emplace();
            } else {
                outcome.value = co_await call(client());
            }
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        outcome.screenGone = !self;
        if (outcome.failure) {
            outcome.value.reset();
            outcome.error = noteFailure(logContext, outcome.failure, fallbackKey, level);
        }
        co_return outcome;
    }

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
    // Logs `logContext` followed by the failure unless the context is empty, and gives the
    // text to show.
    [[nodiscard]] static QString noteFailure(
        const QString &logContext, std::exception_ptr failure, const char *fallbackKey, LogLevel level);

    QPointer<PanelAccess> m_panel;
};

} // namespace corvana
