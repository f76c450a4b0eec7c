#include "services/hidden_notices.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/preference_keys.h"
#include "base/translation.h"
#include "models/subscribe_data.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSettings>
#include <QVariantMap>

namespace corvana {

bool notifyOverBus(const QDBusConnection &bus, const QString &appName, const QString &title, const QString &body)
{
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // server's default).
    call << appName << quint32(0) << QString() << title << body << QStringList() << QVariantMap() << qint32(-1);
    // Asynchronous: the window's thread never waits on the desktop's notification daemon.
    QDBusConnection connection(bus);
    const QDBusPendingCall pending = connection.asyncCall(call, 5000);
    auto *watcher = new QDBusPendingCallWatcher(pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *done) {
        if (done->isError())
            appLogger().w(
                log_tag::kNotices + QStringLiteral("desktop notification failed: ") + done->error().message());
        done->deleteLater();
    });
    return true;
}

HiddenNotices::HiddenNotices(Inputs inputs, QSettings &settings, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_settings(settings)
{
    if (!m_inputs.clock)
        m_inputs.clock = [] { return QDateTime::currentDateTime(); };
}

bool HiddenNotices::show(const QString &kind, const QString &title, const QString &body)
{
    if (!m_inputs.notify || !m_inputs.notify(title, body))
        return false;
    appLogger().i(log_tag::kNotices + QStringLiteral("told the user: ") + kind);
    emit noticeShown(kind);
    return true;
}

void HiddenNotices::subscriptionUpdated(const SubscribeData &record)
{
    if (!record.planId() || !m_inputs.windowHidden || !m_inputs.windowHidden())
        return;
    // The plan period is named by its end: a renewal moves it, and the notices count again.
    const QString period = record.expiredAt() ? QString::number(*record.expiredAt()) : QStringLiteral("none");
    const QDateTime now = m_inputs.clock();

    if (record.expiredAt() && m_settings.value(pref_key::kNoticeToldExpiry).toString() != period) {
        const qint64 left = *record.expiredAt() - now.toSecsSinceEpoch();
        if (left > 0 && left <= kExpirySoonSecs) {
            const int days = int((left + 24 * 3600 - 1) / (24 * 3600));
            if (show(QStringLiteral("expiry"), trKey(QStringLiteral(QT_TR_NOOP("notice.plan_expiring_title"))),
                    trKey(QStringLiteral(QT_TR_NOOP("notice.plan_expiring_body"))).arg(days)))
                m_settings.setValue(pref_key::kNoticeToldExpiry, period);
        }
    }

    const long long total = record.transferEnable();
    if (total > 0) {
        const long long left = std::max(0LL, total - record.usedTraffic());
        // Remembered with the period and the plan's size: a reset or a larger plan is a new period.
        const QString trafficPeriod = period + QLatin1Char('/') + QString::number(total);
        const bool low = left * 100 < total * kLowTrafficPercent;
        if (!low) {
            // The traffic was reset within the period: running low again is news again.
            if (m_settings.value(pref_key::kNoticeToldTraffic).toString() == trafficPeriod)
                m_settings.remove(pref_key::kNoticeToldTraffic);
        } else if (m_settings.value(pref_key::kNoticeToldTraffic).toString() != trafficPeriod) {
            if (show(QStringLiteral("traffic"), trKey(QStringLiteral(QT_TR_NOOP("notice.traffic_low_title"))),
                    trKey(QStringLiteral(QT_TR_NOOP("notice.traffic_low_body"))).arg(formatTraffic(left))))
                m_settings.setValue(pref_key::kNoticeToldTraffic, trafficPeriod);
        }
    }
}

void HiddenNotices::coreFailed(const QString &text)
{
    if (m_failureTold || !m_inputs.windowHidden || !m_inputs.windowHidden())
        return;
    if (show(QStringLiteral("core"), trKey(QStringLiteral(QT_TR_NOOP("notice.core_failed_title"))), text))
        m_failureTold = true;
}

void HiddenNotices::coreRunningAgain()
{
    m_failureTold = false;
}

} // namespace corvana
