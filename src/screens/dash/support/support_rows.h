#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// One ticket of the ticket list, as the page shows it.
struct TicketRow
{
    Q_GADGET
    QML_VALUE_TYPE(ticketRow)
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QString subject MEMBER subject)
    // The translation key of the status the dialect gives.
    Q_PROPERTY(QString statusKey MEMBER statusKey)
    // A TicketTone: 0 closed, 1 replied, 2 open.
    Q_PROPERTY(int tone MEMBER tone)
    // Last update, local "yyyy-MM-dd HH:mm".
    Q_PROPERTY(QString time MEMBER time)
public:
    qint64 id = 0;
    QString subject;
    QString statusKey;
    int tone = 0;
    QString time;
};

// One message of a ticket's conversation.
struct TicketMessageRow
{
    Q_GADGET
    QML_VALUE_TYPE(ticketMessageRow)
    // Written by the user rather than the staff.
    Q_PROPERTY(bool mine MEMBER mine)
    Q_PROPERTY(QString text MEMBER text)
    // Local "MM-dd HH:mm".
    Q_PROPERTY(QString time MEMBER time)
public:
    bool mine = false;
    QString text;
    QString time;
};

// One day of the traffic log, every field a text ready to show.
struct TrafficRow
{
    Q_GADGET
    QML_VALUE_TYPE(trafficRow)
    Q_PROPERTY(QString date MEMBER date)
    // The server rate, "1.5x".
    Q_PROPERTY(QString rate MEMBER rate)
    Q_PROPERTY(QString upload MEMBER upload)
    Q_PROPERTY(QString download MEMBER download)
public:
    QString date;
    QString rate;
    QString upload;
    QString download;
};

} // namespace corvana
