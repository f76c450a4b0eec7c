#pragma once

#include "services/request.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvana {

class Session;

// The way to the panel: the client of the current activation and the signed-in session.
// The application owns one and hands it to every service and screen state that talks to the
// panel; tests build their own.
class PanelAccess : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY activated)
public:
    explicit PanelAccess(std::shared_ptr<Session> session, QObject *parent = nullptr);
    ~PanelAccess() override;

    // Options as configured, with the Authorization header taken from this session.
    [[nodiscard]] ApiClientOptions clientOptions() const;

    // Builds a new client for the candidate and makes it the current one; calls in flight keep
    // the client they started with.
    std::shared_ptr<ApiClient> activate(const QString &candidate);
    std::shared_ptr<ApiClient> activate(const QString &candidate, ApiClientOptions options);

    // The current client; throws NotActivatedError before the first activation.
    [[nodiscard]] std::shared_ptr<ApiClient> client() const;
    [[nodiscard]] bool isActivated() const { return m_client != nullptr; }
    [[nodiscard]] QString baseUrl() const;

    [[nodiscard]] Session &session() const { return *m_session; }

    // Whether the panel still accepts the stored token (GET "user/info" answers 2xx); false
    // without a token, without a client and on any failure.
    QCoro::Task<bool> checkLogin();

    // Called by whoever changed an order's state.
    void noteOrdersChanged() { emit ordersChanged(); }

signals:
    void activated();
    // The panel refused the held token on a user path; the client signs out.
    void sessionEnded();
    // An order was paid, handed over for payment or cancelled: lists of orders and the
    // subscription they change read again.
    void ordersChanged();

private:
    std::shared_ptr<Session> m_session;
    std::shared_ptr<ApiClient> m_client;
};

} // namespace corvana
