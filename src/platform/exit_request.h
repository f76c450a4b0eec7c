#pragma once

#include <QObject>

namespace corvana {

// Reports the platform's request to end the application: SIGTERM, SIGINT and SIGHUP on
// Linux; the end of the user's session and close requests on Windows.
class ExitRequestWatcher : public QObject
{
    Q_OBJECT
public:
    explicit ExitRequestWatcher(QObject *parent = nullptr);
    ~ExitRequestWatcher() override;

signals:
    void exitRequested();

private:
    struct Impl;
    Impl *d = nullptr;
};

} // namespace corvana
