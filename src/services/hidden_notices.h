#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSettings;

namespace corvana {

class SubscribeData;

// A desktop notification: the freedesktop Notifications service on the given (session) bus.
// False when the bus has no such service or the call failed.
bool notifyOverBus(const QDBusConnection &bus, const QString &appName, const QString &title, const QString &body);

// Tells the user what they would otherwise miss while the window is hidden in the tray: the
// plan ends within three days, less than a tenth of the traffic is left, the core failed and
// could not be started again. Each event is told once: the plan's notices once per plan
// period (its expiry date), remembered across runs; a failure once per failure.
class HiddenNotices : public QObject
{
    Q_OBJECT
public:
    struct Inputs
    {
        // The window is hidden (closed to the tray, or started hidden).
        std::function<bool()> windowHidden;
        // Shows one desktop notification; true when it was shown.
        std::function<bool(const QString &title, const QString &body)> notify;
        std::function<QDateTime()> clock;
    };

    static constexpr qint64 kExpirySoonSecs = 3 * 24 * 3600;
    // Percent of the traffic left under which the user hears of it.
    static constexpr int kLowTrafficPercent = 10;

    // Remembered notices live in settings (the preference file).
    HiddenNotices(Inputs inputs, QSettings &settings, QObject *parent = nullptr);

    // A subscription record arrived (every refresh).
    void subscriptionUpdated(const SubscribeData &record);
    // The core was lost for good; text is translated.
    void coreFailed(const QString &text);
    // The core runs again: the next failure is a new one.
    void coreRunningAgain();

signals:
    // kind: "expiry", "traffic" or "core"; for tests and the log.
    void noticeShown(const QString &kind);

private:
    bool show(const QString &kind, const QString &title, const QString &body);

    Inputs m_inputs;
    QSettings &m_settings;
    bool m_failureTold = false;
};

} // namespace corvana
