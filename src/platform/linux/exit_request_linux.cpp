#include "platform/exit_request.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace corvana {

// A signal handler may only do async-signal-safe work, so it writes one byte into a socket
// pair and the event loop picks the request up from there.
static int g_signalFds[2] = {-1, -1};

static void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalFds[0], &byte, 1);
}

struct ExitRequestWatcher::Impl
{
    QSocketNotifier *notifier = nullptr;
    struct sigaction previous[3]{};
};

static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

ExitRequestWatcher::ExitRequestWatcher(QObject *parent)
    : QObject(parent)
    , d(new Impl)
{
    if (g_signalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    d->notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        [[maybe_unused]] const auto got = ::read(g_signalFds[1], buffer, sizeof buffer);
        emit exitRequested();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &action, &d->previous[i]);
}

ExitRequestWatcher::~ExitRequestWatcher()
{
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &d->previous[i], nullptr);
    delete d;
}

} // namespace corvana
