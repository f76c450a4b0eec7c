#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// Everything the subscription cards show, computed from the subscription and the clock.
struct HomeCard
{
    Q_GADGET
    QML_VALUE_TYPE(homeCard)
    Q_PROPERTY(QString planName MEMBER planName)
    // "active", "expired" or "traffic_pack" (no expiry).
    Q_PROPERTY(QString badge MEMBER badge)
    // Traffic used, 0–100.
    Q_PROPERTY(double usage MEMBER usage)
    // A Theme tone name for the usage bar.
    Q_PROPERTY(QString usageTone MEMBER usageTone)
    Q_PROPERTY(QString usageText MEMBER usageText)
    Q_PROPERTY(QString usedText MEMBER usedText)
    Q_PROPERTY(QString totalText MEMBER totalText)
    Q_PROPERTY(QString expiryText MEMBER expiryText)
    Q_PROPERTY(QString expiryDateText MEMBER expiryDateText)
    // "Resets in N days", or empty without a reset day.
    Q_PROPERTY(QString resetText MEMBER resetText)
    // An expiry date still ahead: daysLeft counts down to it.
    Q_PROPERTY(bool hasDays MEMBER hasDays)
    Q_PROPERTY(qint64 daysLeft MEMBER daysLeft)
    Q_PROPERTY(bool urgent MEMBER urgent)
    Q_PROPERTY(QString daysTone MEMBER daysTone)
    Q_PROPERTY(bool showReset MEMBER showReset)
    Q_PROPERTY(bool showRenew MEMBER showRenew)
public:
    QString planName;
    QString badge;
    double usage = 0;
    QString usageTone;
    QString usageText;
    QString usedText;
    QString totalText;
    QString expiryText;
    QString expiryDateText;
    QString resetText;
    bool hasDays = false;
    qint64 daysLeft = 0;
    bool urgent = false;
    QString daysTone;
    bool showReset = false;
    bool showRenew = false;

    friend bool operator==(const HomeCard &, const HomeCard &) = default;
};

// Where the traffic leaves the internet, as the map shows it.
struct ExitLocation
{
    Q_GADGET
    QML_VALUE_TYPE(exitLocation)
    // False until a lookup succeeded; the other fields are then empty.
    Q_PROPERTY(bool known MEMBER known)
    Q_PROPERTY(double latitude MEMBER latitude)
    Q_PROPERTY(double longitude MEMBER longitude)
    Q_PROPERTY(QString city MEMBER city)
    Q_PROPERTY(QString country MEMBER country)
public:
    bool known = false;
    double latitude = 0;
    double longitude = 0;
    QString city;
    QString country;

    friend bool operator==(const ExitLocation &, const ExitLocation &) = default;
};

// One page of the notice carousel.
struct HomeNotice
{
    Q_GADGET
    QML_VALUE_TYPE(homeNotice)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString content MEMBER content)
public:
    QString title;
    QString content;

    friend bool operator==(const HomeNotice &, const HomeNotice &) = default;
};

} // namespace corvana
