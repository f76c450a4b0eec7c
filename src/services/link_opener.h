#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace corvana {

// The views' way to open a link from outside text (descriptions, notices, the chat's
// pop-ups): web pages only, through openWebAddress. Qt.openUrlExternally would hand any
// scheme to the desktop.
class LinkOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // No default constructor: QML would use it and make an instance of its own.
    explicit LinkOpener(QObject *parent);
    static LinkOpener *create(QQmlEngine *, QJSEngine *);

    // True when the address was a web page and the browser took it.
    Q_INVOKABLE bool open(const QString &address);
};

} // namespace corvana
