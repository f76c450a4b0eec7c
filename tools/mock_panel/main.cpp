// corvana-mock-panel: a stand-in for a V2Board / XBoard panel on the local machine, for the
// client's integration tests and for demo runs without a real service.

#include "data_store.h"
#include "faults.h"
#include "mock_server.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using mockpanel::Json;

// Goes to standard output for --help, which exits with 0, and to standard error after an unknown
// option, which ends in exit code 2.
void usage(std::FILE *stream)
{
    std::fputs("usage: corvana-mock-panel [options]\n"
               "\n"
               "  --port N              port to listen on; 0 (the default) picks a free one\n"
               "  --host ADDRESS        address to listen on (default 127.0.0.1)\n"
               "  --dialect NAME        xboard (default) or v2board: envelope and status codes\n"
               "  --secret S            encrypt payloads with passphrase S\n"
               "  --prefix P            API path prefix (default api/v1/)\n"
               "  --data FILE           JSON merged over the built-in seed (RFC 7396 merge patch)\n"
               "  --fault PATH:SPEC     fault switch, SPEC = delay=MS, hang, status=N, malformed,\n"
               "                        several joined by ','; repeatable\n"
               "  --node-host ADDRESS   every node served points at ADDRESS (tests keep the core's\n"
               "                        dials on this machine)\n"
               "  --quiet               no request log on standard error\n"
               "\n"
               "Demo accounts: demo@corvana.test (active plan), new@corvana.test (no plan),\n"
               "expired@, usedup@, expiring@ and onetime@corvana.test (one per state of the\n"
               "subscription card); their passwords are in the seed and the README. Mailed codes\n"
               "are printed as \"[mail] code for …\". Checkout links open a demo payment page.\n",
        stream);
}

// What the command line asked for. An empty dataFile or nodeHost means the option has no effect,
// and the fault specs stay raw text until main parses them.
struct Arguments
{
    mockpanel::ServerOptions server;
    std::string dataFile;
    std::vector<std::string> faults;
    std::string nodeHost;
};

// Accepts "--name value" and "--name=value".
bool parseArguments(int argc, char **argv, Arguments &out)
{
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> inlineValue;
        // Splits at the first '=' only, so "--fault=user/info:status=500" becomes the name
        // "--fault" and the value "user/info:status=500". The value is copied before the name is
        // cut.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.erase(eq);
        }
        // Without an inline value this takes the next argument and advances the loop's own index,
        // so a branch may call it only once. "--name=" yields an empty value and leaves the next
        // argument alone.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < argc)
                return std::string(argv[++i]);
            std::cerr << "corvana-mock-panel: " << name << " needs a value\n";
            return std::nullopt;
        };

        if (name == "--help" || name == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (name == "--quiet") {
            out.server.quiet = true;
        } else if (name == "--port") {
            const auto text = value();
            if (!text)
                return false;
            char *end = nullptr;
            const long port = std::strtol(text->c_str(), &end, 10);
            // A non-zero *end means trailing text, as in "80x". Empty text needs its own test
            // because strtol would read it as 0 with nothing left over. The range test also
            // refuses the clamped result of an overflow and keeps the cast to int exact.
            if (text->empty() || *end || port < 0 || port > 65535) {
                std::cerr << "corvana-mock-panel: bad port \"" << *text << "\"\n";
                return false;
            }
            out.server.port = int(port);
        } else if (name == "--host") {
            const auto text = value();
            if (!text)
                return false;
            out.server.host = *text;
        } else if (name == "--dialect") {
            const auto text = value();
            if (!text)
                return false;
            const auto dialect = mockpanel::parseDialect(*text);
            if (!dialect) {
                std::cerr << "corvana-mock-panel: unknown dialect \"" << *text << "\" (xboard or v2board)\n";
                return false;
            }
            out.server.dialect = *dialect;
        } else if (name == "--secret") {
            const auto text = value();
            if (!text)
                return false;
            out.server.secret = *text;
        } else if (name == "--prefix") {
            const auto text = value();
            if (!text)
                return false;
            out.server.prefix = *text;
        } else if (name == "--data") {
            const auto text = value();
            if (!text)
                return false;
            out.dataFile = *text;
        } else if (name == "--node-host") {
            const auto text = value();
            if (!text)
                return false;
            out.nodeHost = *text;
        } else if (name == "--fault") {
            const auto text = value();
            if (!text)
                return false;
            out.faults.push_back(*text);
        } else {
            std::cerr << "corvana-mock-panel: unknown option \"" << name << "\"\n";
            usage(stderr);
            return false;
        }
    }
    return true;
}

// An empty result means the reason has already been printed, so the caller only has to exit.
std::optional<Json> loadSeed(const std::string &file)
{
    if (file.empty())
        return mockpanel::DataStore::builtInSeed();
    std::ifstream in(file);
    if (!in) {
        std::cerr << "corvana-mock-panel: cannot read " << file << '\n';
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, a syntax error comes back as a discarded value. The root must be
    // an object because a merge patch of any other type would replace the whole seed; "{}" is
    // accepted and changes nothing.
    const Json overrides = Json::parse(text.str(), nullptr, false);
    if (overrides.is_discarded() || !overrides.is_object()) {
        std::cerr << "corvana-mock-panel: " << file << " does not hold a JSON object\n";
        return std::nullopt;
    }
    return mockpanel::DataStore::mergedSeed(overrides);
}

} // namespace

int main(int argc, char **argv)
{
    Arguments args;
    if (!parseArguments(argc, argv, args))
        return 2;
    std::optional<Json> seed = loadSeed(args.dataFile);
    // Runs after the merge so that nodes from the data file are redirected too. A patch may have
    // removed "servers" or given it another type, hence the checks.
    if (seed && !args.nodeHost.empty() && seed->contains("servers") && (*seed)["servers"].is_array()) {
        for (Json &node : (*seed)["servers"])
            node["host"] = args.nodeHost;
    }
    if (!seed)
        return 2;

    // Termination signals go to one waiting thread, blocked everywhere else before any
    // other thread exists, so shutdown runs as ordinary code rather than in a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has already closed then fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    mockpanel::MockServer server(args.server, *seed);
    for (const auto &text : args.faults) {
        std::string path;
        mockpanel::Fault fault;
        // parseSwitch returns text only on failure. Switches are set before the server listens, so
        // they apply from the first request.
        if (auto error = mockpanel::FaultTable::parseSwitch(text, path, fault)) {
            std::cerr << "corvana-mock-panel: " << *error << '\n';
            return 2;
        }
        server.faults().set(path, fault);
    }

    // Binding is separate from run() so that the real port, which differs from the requested one
    // when that is 0, can be announced before serving blocks this thread.
    const int port = server.bind();
    if (port < 0) {
        std::cerr << "corvana-mock-panel: cannot listen on " << args.server.host << ':' << args.server.port << '\n';
        return 1;
    }
    std::printf("corvana-mock-panel listening on http://%s:%d\n", args.server.host.c_str(), port);
    // Standard output is usually fully buffered when it is a pipe, so without the flush a program
    // waiting for this line might not see it.
    std::fflush(stdout);
    if (!args.server.quiet) {
        // dialectName returns a string_view, which need not end in a null character as %s
        // requires; the temporary string lives until the call is over.
        std::fprintf(stderr, "[mock] dialect %s, prefix /%s, payload encryption %s\n",
            std::string(mockpanel::dialectName(args.server.dialect)).c_str(),
            mockpanel::MockServer::normalizePrefix(args.server.prefix).c_str(),
            args.server.secret.empty() ? "off" : "on");
    }

    // httplib checks for a stop only between keep-alive waits, so an idle client connection
    // could delay the end by the whole keep-alive timeout. Connections still open after a short
    // grace are cut by leaving at once; a test server owes them nothing.
    std::mutex doneMutex;
    // The mutex guards "done", which this thread sets once run() has returned and the waiter
    // reads.
    std::condition_variable doneSignal;
    bool done = false;
    // Captures locals of main by reference, so the thread must be joined before main returns.
    std::thread signalWaiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        server.shutdown();
        std::unique_lock lock(doneMutex);
        // The predicate also covers run() returning before the wait begins: "done" is already true
        // then, and the missed notification does not matter.
        if (!doneSignal.wait_for(lock, std::chrono::milliseconds(500), [&] { return done; })) {
            std::fflush(stdout);
            // _Exit skips destructors and does not promise to flush streams, so standard output is
            // flushed first. The exit code is 0 because a requested stop counts as success.
            std::_Exit(0);
        }
    });
    const bool served = server.run();
    {
        std::lock_guard lock(doneMutex);
        done = true;
    }
    doneSignal.notify_all();
    // Serving can also end on its own (listener failure); wake the waiter so it can be joined.
    kill(getpid(), SIGTERM);
    // If a signal started the shutdown, the waiter has already passed sigwait, and the extra
    // SIGTERM just stays pending because it is blocked in this thread too. Otherwise it releases
    // the waiter, which finds "done" set and returns without the grace period.
    signalWaiter.join();
    return served ? 0 : 1;
}
