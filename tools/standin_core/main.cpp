// corvana-standin-core: a stand-in for the sing-box proxy core in development, test and demo
// builds. It accepts the same commands and configuration document as far as the client relies
// on them, and serves the mixed inbound and the control API on real sockets.

#include "config_check.h"
#include "control_api.h"
#include "mixed_inbound.h"
#include "rule_set.h"
#include "switches.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kVersion = "1.12.0-standin";

// Hands back exit status 1, so a caller can print the reason and leave in one statement.
int fatal(const std::string &reason)
{
    std::cerr << "FATAL[0000] " << reason << std::endl;
    return 1;
}

void usage(std::FILE *stream)
{
    std::fputs("usage: corvana-standin-core COMMAND [-c FILE] [-D DIR]\n"
               "\n"
               "  check -c FILE                 validate a configuration document\n"
               "  run -c FILE                   serve it until SIGTERM or SIGINT\n"
               "  version                       print the version\n"
               "  rule-set compile [--output FILE] SOURCE.json\n"
               "                                write a binary rule-set file\n"
               "\n"
               "  -c, --config FILE             the configuration document\n"
               "  -D, --directory DIR           working directory (relative paths start here)\n"
               "  --disable-color               accepted; the output is never coloured\n"
               "\n"
               "A stand-in for the sing-box proxy core; see tools/standin_core/README.md.\n",
        stream);
}

struct Arguments
{
    std::vector<std::string> command;
    std::string config;
    std::string directory;
    std::string output;
};

// Flags and command words may come in any order: run -c a.json and -c a.json run both give the
// command {run} and the config a.json. A repeated flag overwrites its earlier value. False means
// that a flag was wrong or that no command word was found; on true the command list has at least
// one entry, which main() relies on when it takes front().
bool parseArguments(int argc, char **argv, Arguments &out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own index, so the value is not examined as an argument of its own.
        // It is taken as it stands, even when it begins with a dash.
        auto value = [&](std::string &target) {
            if (i + 1 >= argc) {
                std::cerr << "corvana-standin-core: " << arg << " needs a value\n";
                return false;
            }
            target = argv[++i];
            return true;
        };
        if (arg == "-c" || arg == "--config") {
            if (!value(out.config))
                return false;
        } else if (arg == "-D" || arg == "--directory") {
            if (!value(out.directory))
                return false;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(out.output))
                return false;
        } else if (arg == "--disable-color") {
            continue;
        } else if (arg == "-h" || arg == "--help" || arg == "help") {
            usage(stdout);
            std::exit(0);
        } else if (arg.starts_with("-")) {
            std::cerr << "corvana-standin-core: unknown flag " << arg << "\n";
            return false;
        } else {
            out.command.push_back(arg);
        }
    }
    return !out.command.empty();
}

// Validation shared by check and run; an empty optional after a reason was printed.
std::optional<standin::CoreConfig> validate(const std::string &configPath, standin::Switches &switches)
{
    // The switches come first: a failure they ask for is reported without loadConfig() being
    // called, and run() has them filled in before it starts a service.
    std::string error;
    switches = standin::Switches::load(configPath, error);
    if (!error.empty()) {
        fatal("stand-in switches: " + error);
        return std::nullopt;
    }
    if (switches.checkFailure) {
        fatal(*switches.checkFailure);
        return std::nullopt;
    }
    auto outcome = standin::loadConfig(configPath);
    if (!outcome.config) {
        fatal(outcome.error);
        return std::nullopt;
    }
    return outcome.config;
}

// Accepts literal addresses and the name localhost. setAddress() does no name lookup, so another
// host name gives an empty optional and the caller ends the start with an error. An empty text
// counts as ::, which Qt's Any binds for IPv4 and IPv6 alike.
std::optional<QHostAddress> listenAddress(const std::string &text)
{
    if (text == "::" || text.empty())
        return QHostAddress(QHostAddress::Any);
    if (text == "0.0.0.0")
        return QHostAddress(QHostAddress::AnyIPv4);
    if (text == "localhost")
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(text)))
        return std::nullopt;
    return address;
}

std::string hostPort(const std::string &host, int port)
{
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Carries a signal from the handler into the event loop: onSignal() writes to entry 1, and the
// notifier in run() watches entry 0. It is global because the handler is passed nothing but the
// signal number.
int signalPipe[2] = {-1, -1};

// Does nothing but write one byte, since write() may be called from a signal handler while Qt
// calls and memory allocation may not. The shutdown itself happens in run() once the event loop
// reads the byte.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Every proxied connection holds two descriptors and a burst of latency tests one each.
void raiseDescriptorLimit()
{
    // An unprivileged process may raise its soft limit as far as the hard one: with 1024 and 4096
    // the result is 4096. A failure is ignored, and the process goes on with the limit it had.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Validates, opens the configured listeners and then the control API, and blocks in the event loop
// until a signal or a switch ends it. A step that fails returns status 1 at once; the locals
// already built are then destroyed in reverse order.
int run(int argc, char **argv, const std::string &configPath)
{
    standin::Switches switches;
    const auto config = validate(configPath, switches);
    if (!config)
        return 1;

    raiseDescriptorLimit();
    // Writing to a socket whose peer has gone then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // The pair has to exist before the handlers are installed. A signal that comes during the
    // start leaves its byte in the socket, and the notifier finds it once the event loop runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return fatal("start service: cannot watch signals");
    std::signal(SIGTERM, switches.ignoreTerm ? SIG_IGN : onSignal);
    std::signal(SIGINT, onSignal);

    // The inbounds hold a reference to this, so it is declared before them and outlives them on
    // the early returns too.
    standin::TrafficTotals totals;
    std::vector<std::unique_ptr<standin::MixedInbound>> inbounds;
    std::unique_ptr<standin::ControlApi> controlApi;
    auto shutDown = [&] {
        if (controlApi)
            controlApi->close();
        for (auto &inbound : inbounds)
            inbound->close();
    };

    for (const auto &listener : config->listeners) {
        const std::string where = "start service: start inbound/" + listener.type + "[" + listener.tag + "]: ";
        const auto address = listenAddress(listener.listen);
        if (!address)
            return fatal(where + "invalid listen address: " + listener.listen);
        auto inbound = std::make_unique<standin::MixedInbound>(totals);
        standin::InboundUsers users;
        for (const auto &[name, password] : listener.users)
            users.append({QByteArray::fromStdString(name), QByteArray::fromStdString(password)});
        inbound->setUsers(users);
        inbound->setRefusesPrivate(listener.refusesPrivate);
        if (!inbound->listen(*address, quint16(listener.port)))
            return fatal(where + "listen tcp " + hostPort(listener.listen, listener.port) + ": "
                + inbound->errorString().toStdString());
        inbounds.push_back(std::move(inbound));
    }
    if (!config->controllerHost.empty()) {
        const auto address = listenAddress(config->controllerHost);
        if (!address)
            return fatal("start service: start clash-server: invalid address: " + config->controllerHost);
        controlApi = std::make_unique<standin::ControlApi>(*config, switches, totals);
        if (!controlApi->listen(*address, quint16(config->controllerPort)))
            return fatal("start service: start clash-server: listen tcp "
                + hostPort(config->controllerHost, config->controllerPort) + ": "
                + controlApi->errorString().toStdString());
    }

    if (switches.exitAfterStart) {
        shutDown();
        return fatal("stand-in: exiting right after the start as switched");
    }
    int exitCode = 0;
    if (switches.exitAfterSeconds) {
        // Unlike a signal, this ends with status 1: fatal() returns it, and app.exit() hands it on
        // to exec().
        QTimer::singleShot(*switches.exitAfterSeconds * 1000, &app, [&] {
            shutDown();
            exitCode = fatal("stand-in: exiting " + std::to_string(*switches.exitAfterSeconds)
                + " seconds after the start as switched");
            app.exit(exitCode);
        });
    }
    QSocketNotifier signalWatch(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalWatch, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        shutDown();
        app.exit(0);
    });
    const int code = app.exec();
    // Connections still open belong to objects that go before the application does.
    controlApi.reset();
    inbounds.clear();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    Arguments args;
    if (!parseArguments(argc, argv, args)) {
        usage(stderr);
        return 2;
    }
    // Comes before the configuration and rule-set paths are used, so relative ones start from the
    // new directory.
    if (!args.directory.empty() && ::chdir(args.directory.c_str()) != 0)
        return fatal("chdir " + args.directory + ": no such file or directory");

    const std::string &command = args.command.front();
    if (command == "version") {
        std::cout << "sing-box version " << kVersion << "\n\n"
                  << "Environment: corvana-standin-core, a stand-in for the sing-box proxy core (Qt " << qVersion()
                  << ")\n"
                  << "Tags: standin\n";
        return 0;
    }
    if (command == "rule-set") {
        if (args.command.size() != 3 || args.command[1] != "compile") {
            usage(stderr);
            return 2;
        }
        const std::string &source = args.command[2];
        std::string output = args.output;
        // Without --output the name comes from the source: ads.json loses the 5 characters of
        // .json and becomes ads.srs, and a name without that ending just gets .srs added.
        if (output.empty())
            output = (source.ends_with(".json") ? source.substr(0, source.size() - 5) : source) + ".srs";
        const std::string error = standin::compileRuleSet(source, output);
        return error.empty() ? 0 : fatal(error);
    }
    if (command == "check" || command == "run") {
        if (args.config.empty()) {
            // The real core falls back to config.json in the working directory.
            args.config = "config.json";
        }
        if (command == "check") {
            standin::Switches switches;
            return validate(args.config, switches) ? 0 : 1;
        }
        return run(argc, argv, args.config);
    }
    std::cerr << "corvana-standin-core: unknown command " << command << "\n";
    usage(stderr);
    return 2;
}
