#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace corvana {

// Short messages at the top of the window. C++ asks, the QML overlay shows: each call adds
// its own card, which leaves by itself after the kind's duration.
class AppToast : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum Kind { Success, Error, Info };
    Q_ENUM(Kind)

    // No default constructor: QML would use it and make an instance of its own.
    explicit AppToast(QObject *parent);

    static AppToast *create(QQmlEngine *, QJSEngine *);
    static AppToast &instance();
    static void setInstance(AppToast *instance);

    static int durationMs(Kind kind) { return kind == Error ? 4000 : 3000; }
    Q_INVOKABLE int durationFor(int kind) const { return durationMs(Kind(kind)); }

    Q_INVOKABLE void success(const QString &message) { show(Success, message); }
    Q_INVOKABLE void error(const QString &message) { show(Error, message); }
    Q_INVOKABLE void info(const QString &message) { show(Info, message); }

signals:
    // kind is a Kind; passed as int so QML handlers receive it without a registered type.
    void toastRequested(int kind, const QString &message, int durationMs);

private:
    void show(Kind kind, const QString &message) { emit toastRequested(kind, message, durationMs(kind)); }
};

} // namespace corvana
