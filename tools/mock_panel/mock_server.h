#pragma once

#include "data_store.h"
#include "dialect.h"
#include "faults.h"
#include "route_table.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace mockpanel {

struct ServerOptions
{
    std::string host = "127.0.0.1";
    int port = 0; // 0 picks a free port
    Dialect dialect = Dialect::XBoard;
    std::string secret; // non-empty switches payload encryption on
    std::string prefix = "api/v1/";
    bool quiet = false;
};

// The panel over HTTP: the API under the prefix and the control endpoints under /__mock/.
//
// Control endpoints (plain JSON, never encrypted, never faulted):
//   POST   /__mock/faults              set a switch: {"path":…,"delay_ms":…,"hang":…,"status":…,
//                                      "body":…,"malformed":…}, or an array of such objects
//   GET    /__mock/faults              the switches in force
//   DELETE /__mock/faults[?path=P]     clear one switch, or all of them
//   GET    /__mock/last-request?path=P the last request on API path P
//   DELETE /__mock/last-request        forget the recorded requests
//   GET    /__mock/email-code?email=E  the last code mailed to E and not yet used
//   PATCH  /__mock/settings            merge patch over the seed's "settings" (until reset)
//   POST   /__mock/reset               back to the seed: users, sessions, codes, switches
//   GET    /__mock/app-version         the client builds client/app/getVersion publishes
//   PATCH  /__mock/app-version         a JSON merge patch over them
//   POST   /__mock/orders/<trade_no>/pay  mark a pending order paid ({"status":1} or 3, default 3)
//   GET    /__mock/pay/<trade_no>      the demo payment page checkout links open (POST pays)
//   POST   /__mock/tickets/<id>/reply  a staff answer: {"message":…}
//   GET    /__mock/img/<name>.png      notice images drawn by the mock
class MockServer
{
public:
    MockServer(ServerOptions options, Json seed);
    ~MockServer();

    FaultTable &faults() { return m_faults; }

    // The bound port, or -1.
    int bind();
    // Serves until shutdown(); returns false when the listener failed.
    bool run();
    // Releases held ("hang") requests and stops serving; safe from any thread.
    void shutdown();

    // "api/v1", "/api/v1/" and "api/v1/" all give "api/v1/"; "" and "/" give "".
    static std::string normalizePrefix(const std::string &prefix);

private:
    void installRoutes();
    void handleApi(const httplib::Request &req, httplib::Response &res);
    bool applyFault(const Fault &fault, httplib::Response &res);
    void sendEnvelope(const Envelope &envelope, bool encrypt, httplib::Response &res);
    // Waits up to `ms` (forever when negative); false when the server is stopping.
    bool pause(int ms);
    void printLine(const std::string &line);
    void logRequest(const httplib::Request &req, int status);
    void logError(const std::string &text);
    std::string apiBase() const;
    std::string origin() const;

    ServerOptions m_options;
    Json m_seed;
    EnvelopeWriter m_envelopes;
    RouteTable m_routes;
    FaultTable m_faults;
    std::unique_ptr<httplib::Server> m_http;
    int m_boundPort = -1;

    std::mutex m_apiMutex; // one API handler at a time; guards m_store
    std::unique_ptr<DataStore> m_store;

    std::mutex m_requestsMutex;
    std::map<std::string, Json> m_lastRequests; // API path → request record

    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;

    std::mutex m_outputMutex;
};

} // namespace mockpanel
