/*
 * Serves a mock panel over HTTP, answering API calls from a DataStore built from a seed and
 * offering control endpoints that inspect or change its state. installRoutes registers the control
 * endpoints first and the API catch-alls last. An API request passes through handleApi, which
 * decrypts and parses the body, records the request, applies a fault switch, runs the route's
 * handler and wraps its reply; compressLikeNginx then prepares the bytes for sending. Connections
 * run on their own threads, so separate mutexes guard the store, the recorded requests, the stop
 * flag and the output. Callers use bind() before run(), and shutdown() from another thread ends
 * run().
 */
#include "mock_server.h"

#include "records.h"

#include "services/crypto_helper.h"

#include <httplib.h>
#include <zlib.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <optional>
#include <thread>

namespace mockpanel {

namespace {

// A thread per connection instead of httplib's fixed pool: a "hang" switch holds its
// connection until shutdown, and however many of those a test opens, other requests must
// still be answered.
class ThreadPerConnection : public httplib::TaskQueue
{
public:
    // Finished threads are reaped here, on the next connection, so the list does not grow with the
    // number of connections served. The done flag is shared because both the thread and its list
    // entry hold it, and it is set after the task returns, so a join on a flagged worker hardly
    // waits.
    void enqueue(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        reapFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_workers.push_back({std::thread([task = std::move(task), done] {
                                 task();
                                 done->store(true);
                             }),
            done});
    }

    // Joins every remaining worker, so it returns only once their tasks have ended. Tasks held by
    // a "hang" switch must be released beforehand, which MockServer::shutdown() does by signalling
    // m_stopSignal.
    void shutdown() override
    {
        std::list<Worker> workers;
        {
            // The list is swapped out under the lock and joined outside it, so a long join does
            // not keep the mutex.
            std::lock_guard lock(m_mutex);
            workers.swap(m_workers);
        }
        for (auto &worker : workers)
            worker.thread.join();
    }

private:
    // A std::thread cannot tell whether its function has returned, hence the separate flag. The
    // thread must be joined before its entry is destroyed, or the program terminates.
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // The caller must hold m_mutex. Unfinished workers are skipped, never waited for.
    void reapFinished()
    {
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    std::list<Worker> m_workers;
};

// Compact output. Bytes that are not valid UTF-8 become the replacement character instead of
// making dump() throw, which matters because recorded bodies and percent-decoded fields can hold
// arbitrary bytes.
std::string dumpJson(const Json &json)
{
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Text of nothing but whitespace gives an empty string. Once a first non-blank exists a last one
// does too, so the length cannot underflow: " ab " has first 1 and last 2, giving length 2.
std::string trimmedText(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool startsWithNoCase(const std::string &text, const std::string &prefix)
{
    return text.size() >= prefix.size() && lowerAscii(text.substr(0, prefix.size())) == lowerAscii(prefix);
}

// Form decoding: "a%20b+c%" gives "a b c%". A percent sign without two hex digits after it is kept
// as it stands, and because both digits are checked first, std::stoi cannot throw here.
std::string percentDecode(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits on "&" and then on the first "=", decoding after the split so that an encoded "%26" or
// "%3D" stays inside its value. "a=1&&b&a=x%3Dy" gives a = "x=y" and b = "": empty pairs are
// skipped, a name without "=" gets an empty text, and the last of several equal names wins. Values
// are always strings, unlike those of a JSON body.
Json parseForm(const std::string &text)
{
    Json fields = Json::object();
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('&', start), text.size());
        const std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            fields[percentDecode(pair.substr(0, eq))]
                = eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1));
        }
        // Stepping past the separator also ends the loop: after the last pair, end is text.size(),
        // so start becomes one more than that.
        start = end + 1;
    }
    return fields;
}

// Query parameters, then the body's members over them (a POST may carry both, and the
// panels read them as one set). JSON and form bodies are both accepted.
std::optional<Json> requestFields(const httplib::Request &req, const std::string &body, std::string &error)
{
    Json fields = Json::object();
    for (const auto &[key, value] : req.params)
        fields[key] = value;
    const std::string text = trimmedText(body);
    if (text.empty())
        return fields;
    // The form content type decides first; otherwise the first character does. A body opening with
    // "[" is therefore parsed as JSON and refused for not being an object, while anything opening
    // with neither bracket is read as a form, whatever its declared type.
    if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == std::string::npos
        && (text.front() == '{' || text.front() == '[')) {
        const Json json = Json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            error = "请求体不是有效的 JSON 对象";
            return std::nullopt;
        }
        fields.update(json);
        return fields;
    }
    fields.update(parseForm(text));
    return fields;
}

// The scheme is optional: "Bearer abc", "bearer abc" and a bare "abc" all give "abc". A missing
// header gives an empty token.
std::string bearerToken(const httplib::Request &req)
{
    std::string value = trimmedText(req.get_header_value("Authorization"));
    if (startsWithNoCase(value, "Bearer "))
        value = trimmedText(value.substr(7));
    return value;
}

// Names are lowercased so that a test can look them up without knowing the client's spelling. A
// header sent several times keeps a single value.
Json headerObject(const httplib::Headers &headers)
{
    Json json = Json::object();
    for (const auto &[name, value] : headers) {
        std::string key = lowerAscii(name);
        // httplib files the socket addresses among the headers; they were never sent.
        if (key != "remote_addr" && key != "remote_port" && key != "local_addr" && key != "local_port")
            json[std::move(key)] = value;
    }
    return json;
}

// The gzip member of `text`, as deflate with a gzip header (window bits 15 + 16).
std::optional<std::string> gzipped(const std::string &text)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateBound gives the worst-case size for this stream's settings, so a single deflate call
    // with Z_FINISH can complete. Any result but Z_STREAM_END counts as failure, and the caller
    // then sends the text uncompressed.
    std::string out(deflateBound(&stream, uLong(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd releases the stream's state; the resize cuts the buffer
    // from the worst case to the bytes written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Real panels sit behind nginx, whose gzip module compresses JSON and text answers for any
// client that accepts gzip; brotli needs a module few installs have. httplib as packaged
// would answer brotli to the client's "gzip, deflate, br", which is slower to compress by far
// (seconds for a list of thousands of nodes), so the answer is compressed here (or not at all)
// and handed to httplib as a body of known length, which it sends as it stands.
void compressLikeNginx(const httplib::Request &req, httplib::Response &res)
{
    // An answer without a body, or one already encoded, is left alone. Types other than JSON and
    // text, such as a PNG, also pass through unchanged.
    if (res.body.empty() || res.has_header("Content-Encoding"))
        return;
    const std::string type = res.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) != 0 && type.rfind("text/", 0) != 0)
        return;
    std::optional<std::string> body;
    // Bodies under 20 bytes go out plain even to a client that accepts gzip. They still take the
    // provider path below, as does a body whose compression failed.
    if (res.body.size() >= 20 && lowerAscii(req.get_header_value("Accept-Encoding")).find("gzip") != std::string::npos)
        body = gzipped(res.body);
    if (body) {
        res.set_header("Content-Encoding", "gzip");
        res.set_header("Vary", "Accept-Encoding");
    } else {
        body = std::move(res.body);
    }
    res.body.clear();
    // The provider names the type again.
    res.headers.erase("Content-Type");
    // httplib calls the provider after this function has returned, so the lambda shares ownership
    // of the bytes; a reference to a local would dangle.
    auto shared = std::make_shared<std::string>(std::move(*body));
    res.set_content_provider(shared->size(), type, [shared](size_t offset, size_t length, httplib::DataSink &sink) {
        return sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
    });
}

void sendJson(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(dumpJson(body), "application/json");
}

void sendControlError(httplib::Response &res, int status, const std::string &message)
{
    sendJson(res, status, Json{{"error", message}});
}

// Title and body are inserted without escaping, so callers must pass markup that is ready to send.
void sendHtml(httplib::Response &res, int status, const std::string &title, const std::string &body)
{
    res.status = status;
    res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title
            + "</title><style>body{font-family:sans-serif;max-width:28em;margin:4em auto;text-align:center}"
              ".amount{font-size:2em;font-weight:bold}button{font-size:1.2em;padding:.5em 2em}</style></head><body><h1>"
            + title + "</h1>" + body + "</body></html>",
        "text/html; charset=utf-8");
}

} // namespace

// Slashes inside the prefix stay. The result has no leading slash and, unless empty, exactly one
// trailing slash; handleApi relies on this when it cuts the prefix by length, and apiBase when it
// puts one "/" before it.
std::string MockServer::normalizePrefix(const std::string &prefix)
{
    const auto first = prefix.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    return prefix.substr(first, prefix.find_last_not_of('/') - first + 1) + "/";
}

// m_options is declared before m_envelopes, so the dialect is ready when the envelope writer reads
// it. m_seed is kept after the first store is built because /__mock/reset builds a fresh one from
// it.
MockServer::MockServer(ServerOptions options, Json seed)
    : m_options(std::move(options))
    , m_seed(std::move(seed))
    , m_envelopes(m_options.dialect)
    , m_routes(buildRouteTable())
    , m_http(std::make_unique<httplib::Server>())
    , m_store(std::make_unique<DataStore>(m_seed))
{
    m_options.prefix = normalizePrefix(m_options.prefix);
    // httplib calls this factory when it starts listening and takes ownership of the returned
    // queue.
    m_http->new_task_queue = [] { return new ThreadPerConnection; };
    installRoutes();
}

// Defined here because the header only forward-declares httplib::Server, and destroying the
// unique_ptr needs the complete type.
MockServer::~MockServer() = default;

// Binding is separate from run() so that the chosen port is known before serving starts. With port
// 0 the system picks one; a fixed port is returned as given, or -1 if it could not be bound.
int MockServer::bind()
{
    if (m_options.port == 0)
        m_boundPort = m_http->bind_to_any_port(m_options.host);
    else
        m_boundPort = m_http->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1;
    return m_boundPort;
}

// Holds a usable address only after bind() has succeeded, since m_boundPort is -1 until then.
std::string MockServer::origin() const
{
    return "http://" + m_options.host + ":" + std::to_string(m_boundPort);
}

std::string MockServer::apiBase() const
{
    return origin() + "/" + m_options.prefix;
}

// Requires a successful bind(). Blocks the calling thread while the server listens.
bool MockServer::run()
{
    return m_http->listen_after_bind();
}

// The flag is set under the mutex so that a thread in pause() cannot check it, miss the
// notification and then sleep on. Held requests are woken because the listener joins its workers
// before run() returns; one still waiting would keep it from ending.
void MockServer::shutdown()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    m_http->stop();
}

// wait_for returns the predicate's value, so the negation gives true when the whole time passed
// without a stop. The mutex is released during the wait, so many requests can pause at once. Once
// the server is stopping, later calls return false at once.
bool MockServer::pause(int ms)
{
    std::unique_lock lock(m_stopMutex);
    if (ms < 0) {
        m_stopSignal.wait(lock, [this] { return m_stopping; });
        return false;
    }
    return !m_stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

// stdout and stderr share m_outputMutex, so lines from different connections do not mix. The flush
// makes a line visible at once to a process reading through a pipe.
void MockServer::printLine(const std::string &line)
{
    std::lock_guard lock(m_outputMutex);
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

void MockServer::logError(const std::string &text)
{
    std::lock_guard lock(m_outputMutex);
    std::fprintf(stderr, "[mock] %s\n", text.c_str());
    std::fflush(stderr);
}

void MockServer::logRequest(const httplib::Request &req, int status)
{
    // Method, path and status only: bodies carry passwords.
    std::lock_guard lock(m_outputMutex);
    std::fprintf(stderr, "[mock] %s %s -> %d\n", req.method.c_str(), req.path.c_str(), status);
    std::fflush(stderr);
}

// Registration order matters: httplib takes the first pattern that matches, so the ".*" handlers
// must stay last or they would swallow the control and geolocation paths.
void MockServer::installRoutes()
{
    auto &http = *m_http;
    if (!m_options.quiet)
        http.set_logger(
            [this](const httplib::Request &req, const httplib::Response &res) { logRequest(req, res.status); });

    http.Post("/__mock/faults", [this](const httplib::Request &req, httplib::Response &res) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded())
            return sendControlError(res, 400, "body is not JSON");
        // A single object is wrapped in an array so that one loop serves both forms. Items take
        // effect one by one: if the second of three is refused, the first stays set and the third
        // is not read.
        const Json items = body.is_array() ? body : Json::array({body});
        for (const auto &item : items) {
            std::string path;
            Fault fault;
            if (auto error = FaultTable::parseJson(item, path, fault))
                return sendControlError(res, 400, *error);
            m_faults.set(path, fault);
        }
        sendJson(res, 200, Json{{"faults", m_faults.toJson()}});
    });
    http.Get("/__mock/faults", [this](const httplib::Request &, httplib::Response &res) {
        sendJson(res, 200, Json{{"faults", m_faults.toJson()}});
    });
    http.Delete("/__mock/faults", [this](const httplib::Request &req, httplib::Response &res) {
        if (req.has_param("path"))
            m_faults.remove(normalizeFaultPath(req.get_param_value("path")));
        else
            m_faults.clear();
        sendJson(res, 200, Json{{"faults", m_faults.toJson()}});
    });
    http.Get("/__mock/last-request", [this](const httplib::Request &req, httplib::Response &res) {
        std::string path = normalizeFaultPath(req.get_param_value("path"));
        if (path.empty())
            return sendControlError(res, 400, "missing ?path=");
        // handleApi stores its records with the prefix cut off, so the prefix is removed here too;
        // with "api/v1/", asking for "api/v1/user/info" or "user/info" finds the same record.
        if (!m_options.prefix.empty() && path.starts_with(m_options.prefix))
            path.erase(0, m_options.prefix.size());
        // The lock is held until the answer is built, because the iterator points into the map
        // that other connections write to.
        std::lock_guard lock(m_requestsMutex);
        const auto it = m_lastRequests.find(path);
        if (it == m_lastRequests.end())
            return sendControlError(res, 404, "no request seen on " + path);
        sendJson(res, 200, it->second);
    });
    http.Delete("/__mock/last-request", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(m_requestsMutex);
        m_lastRequests.clear();
        sendJson(res, 200, Json{{"cleared", true}});
    });
    http.Get("/__mock/email-code", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string email = req.get_param_value("email");
        std::lock_guard lock(m_apiMutex);
        const auto code = m_store->lastEmailCode(email);
        if (!code)
            return sendControlError(res, 404, "no code mailed to " + email);
        sendJson(res, 200, Json{{"email", email}, {"code", *code}});
    });
    http.Patch("/__mock/settings", [this](const httplib::Request &req, httplib::Response &res) {
        const Json patch = Json::parse(req.body, nullptr, false);
        // Text that fails to parse gives a discarded value, which is not an object either, so this
        // one check refuses both cases.
        if (!patch.is_object())
            return sendControlError(res, 400, "a JSON object is expected");
        std::lock_guard lock(m_apiMutex);
        m_store->patchSettings(patch);
        sendJson(res, 200, m_store->settings());
    });
    http.Post("/__mock/reset", [this](const httplib::Request &, httplib::Response &res) {
        {
            // Handlers hold m_apiMutex for as long as they use pointers into the store, so it can
            // be replaced only between them. The two mutexes are taken one after the other, never
            // nested.
            std::lock_guard lock(m_apiMutex);
            m_store = std::make_unique<DataStore>(m_seed);
        }
        {
            std::lock_guard lock(m_requestsMutex);
            m_lastRequests.clear();
        }
        m_faults.clear();
        sendJson(res, 200, Json{{"reset", true}});
    });

    http.Get("/__mock/app-version", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(m_apiMutex);
        sendJson(res, 200, Json{{"app_version", m_store->appVersion()}});
    });
    http.Patch("/__mock/app-version", [this](const httplib::Request &req, httplib::Response &res) {
        const Json patch = Json::parse(req.body, nullptr, false);
        if (patch.is_discarded() || !patch.is_object())
            return sendControlError(res, 400, "body is not a JSON object");
        std::lock_guard lock(m_apiMutex);
        sendJson(res, 200, Json{{"app_version", m_store->patchAppVersion(patch)}});
    });

    // What a payment provider's callback does: the pending order becomes paid (3, or 1 when
    // the body says {"status":1}) and the user gets what it bought.
    http.Post(R"(/__mock/orders/([^/]+)/pay)", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string tradeNo = req.matches[1];
        // An empty body, or one without "status", completes the order with 3. The comparison below
        // refuses texts such as "1", so the later get<int>() sees a number.
        int status = 3;
        if (!trimmedText(req.body).empty()) {
            const Json body = Json::parse(req.body, nullptr, false);
            if (!body.is_object())
                return sendControlError(res, 400, "a JSON object is expected");
            if (body.contains("status")) {
                if (body["status"] != 1 && body["status"] != 3)
                    return sendControlError(res, 400, "status is 1 or 3");
                status = body["status"].get<int>();
            }
        }
        std::lock_guard lock(m_apiMutex);
        Json *order = m_store->findOne("orders", "trade_no", tradeNo);
        if (!order)
            return sendControlError(res, 404, "no order " + tradeNo);
        // payOrder returns an error text on refusal and nothing on success, so a true result here
        // means the order was not pending. Paying the same order twice therefore gives 200 and
        // then 409.
        if (payOrder(*m_store, *order, status))
            return sendControlError(res, 409, "order " + tradeNo + " is not pending");
        sendJson(res, 200, Json{{"order", *order}});
    });
    // The page a checkout link opens in the browser, so that a demo can pay without a provider.
    http.Get(R"(/__mock/pay/([0-9A-Za-z-]+))", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string tradeNo = req.matches[1];
        std::lock_guard lock(m_apiMutex);
        const Json *order = m_store->findOne("orders", "trade_no", tradeNo);
        if (!order)
            return sendHtml(res, 404, "Corvana demo payment", "<p>No order " + tradeNo + ".</p>");
        // Amounts are whole fen: 1999 plus a handling fee of 100 is 2099, shown as 20.99. A
        // missing or non-integer member counts as 0.
        const std::int64_t amount = intMember(*order, "total_amount") + intMember(*order, "handling_amount");
        char yuan[32];
        std::snprintf(yuan, sizeof yuan, "%.2f", double(amount) / 100);
        // Status 0 is pending. The fallback is -1 so that an order without a status is not offered
        // for payment.
        if (intMember(*order, "status", -1) != 0)
            return sendHtml(res, 200, "Corvana demo payment", "<p>Order " + tradeNo + " is not awaiting payment.</p>");
        // The form names no action, so the browser posts to the same address, which the handler
        // below answers.
        sendHtml(res, 200, "Corvana demo payment",
            "<p>Order " + tradeNo + "</p><p class=\"amount\">&yen;" + yuan + "</p><form method=\"post\">"
                + "<button type=\"submit\">Pay (demo)</button></form>");
    });
    http.Post(R"(/__mock/pay/([0-9A-Za-z-]+))", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string tradeNo = req.matches[1];
        std::lock_guard lock(m_apiMutex);
        Json *order = m_store->findOne("orders", "trade_no", tradeNo);
        if (!order)
            return sendHtml(res, 404, "Corvana demo payment", "<p>No order " + tradeNo + ".</p>");
        if (payOrder(*m_store, *order, 3))
            return sendHtml(res, 409, "Corvana demo payment", "<p>Order " + tradeNo + " is not awaiting payment.</p>");
        sendHtml(res, 200, "Corvana demo payment", "<p>Payment received. You can return to Corvana.</p>");
    });
    // Staff answers a ticket: {"message": "..."} (a stock answer without one).
    http.Post(R"(/__mock/tickets/(\d{1,15})/reply)", [this](const httplib::Request &req, httplib::Response &res) {
        const std::int64_t id = std::stoll(req.matches[1]);
        std::string message = "您好，我们已收到您的反馈，正在处理中。";
        if (!trimmedText(req.body).empty()) {
            const Json body = Json::parse(req.body, nullptr, false);
            // The type is checked first because value() throws when "message" exists but is not a
            // text. An object without "message" keeps the stock answer.
            if (!body.is_object() || (body.contains("message") && !body["message"].is_string()))
                return sendControlError(res, 400, "a JSON object with a text \"message\" is expected");
            message = body.value("message", message);
        }
        std::lock_guard lock(m_apiMutex);
        const auto added = addStaffReply(*m_store, id, message);
        if (!added)
            return sendControlError(res, 404, "no ticket " + std::to_string(id));
        sendJson(res, 200, Json{{"message", *added}});
    });
    http.Get(R"(/__mock/img/([A-Za-z0-9_-]+)\.png)", [](const httplib::Request &req, httplib::Response &res) {
        const auto png = noticeImagePng(req.matches[1]);
        if (!png)
            return sendControlError(res, 404, "no such image");
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(*png, "image/png");
    });

    // The two geolocation services of the exit-location lookup, answered in their own shapes
    // (ip-api.com's "/json/", api.ip.sb's "/geoip"), so that no run of the client needs the
    // public ones. The address is from the documentation range.
    const auto recordLookup = [this](const httplib::Request &req) {
        Json record = Json::object();
        record["method"] = req.method;
        record["path"] = normalizeFaultPath(req.path);
        Json query = Json::object();
        for (const auto &[key, value] : req.params)
            query[key] = value;
        record["query"] = std::move(query);
        record["headers"] = headerObject(req.headers);
        std::lock_guard lock(m_requestsMutex);
        m_lastRequests[normalizeFaultPath(req.path)] = std::move(record);
    };
    http.Get("/json/", [recordLookup](const httplib::Request &req, httplib::Response &res) {
        recordLookup(req);
        // Names in the asked language, as ip-api.com gives them; English where it has none.
        const std::string lang = req.get_param_value("lang");
        const char *place = lang == "zh-CN" ? R"("country":"日本","city":"东京")"
            : lang == "ja"                  ? R"("country":"日本","city":"東京")"
                                            : R"("country":"Japan","city":"Tokyo")";
        res.set_content(
            std::string(R"({"status":"success",)") + place + R"(,"lat":35.6895,"lon":139.6917,"query":"203.0.113.7"})",
            "application/json; charset=utf-8");
    });
    http.Get("/geoip", [recordLookup](const httplib::Request &req, httplib::Response &res) {
        recordLookup(req);
        res.set_content(R"({"ip":"203.0.113.7","country":"Japan","country_code":"JP","city":"Tokyo",)"
                        R"("latitude":35.6895,"longitude":139.6917,"timezone":"Asia/Tokyo"})",
            "application/json; charset=utf-8");
    });

    // Compression runs after handleApi has settled status, type and body, so it also covers fault
    // answers and encrypted payloads. Control endpoints do not go through it.
    const auto api = [this](const httplib::Request &req, httplib::Response &res) {
        handleApi(req, res);
        compressLikeNginx(req, res);
    };
    http.Get(".*", api);
    http.Post(".*", api);
    http.Put(".*", api);
    http.Patch(".*", api);
    http.Delete(".*", api);
}

// Each step depends on the one before: the body is decrypted before parsing, the request is
// recorded before any fault, and the fault is applied before routing. A request that hangs or
// fails on purpose thus still shows up in /__mock/last-request.
void MockServer::handleApi(const httplib::Request &req, httplib::Response &res)
{
    const std::string fullPath = normalizeFaultPath(req.path);
    // An empty prefix matches every path, which puts the API at the root.
    const bool underPrefix = fullPath.starts_with(m_options.prefix);
    const std::string path = underPrefix ? fullPath.substr(m_options.prefix.size()) : fullPath;
    const bool encrypted = !m_options.secret.empty();
    const QString secret = QString::fromStdString(m_options.secret);

    const std::string body = encrypted
        ? corvana::CryptoHelper::decryptOrPassthrough(QString::fromUtf8(trimmedText(req.body)), secret).toStdString()
        : req.body;
    std::string parseError;
    const std::optional<Json> fields = requestFields(req, body, parseError);

    {
        Json record = Json::object();
        record["method"] = req.method;
        record["path"] = path;
        Json query = Json::object();
        for (const auto &[key, value] : req.params)
            query[key] = value;
        record["query"] = std::move(query);
        record["headers"] = headerObject(req.headers);
        record["body"] = req.body;
        record["decrypted_body"] = body;
        // Null marks a body that could not be parsed, as opposed to an empty object for a request
        // without fields.
        record["fields"] = fields ? *fields : Json(nullptr);
        std::lock_guard lock(m_requestsMutex);
        m_lastRequests[path] = std::move(record);
    }

    // The lookup yields a copy, so clearing the switch later does not affect a request already
    // being delayed or held. When applyFault returns false, the request is handled normally after
    // any delay.
    const std::optional<Fault> fault = m_faults.lookup(path);
    if (fault && applyFault(*fault, res))
        return;

    Envelope envelope;
    // A subscribe path of the operator's own, "/s/<token>", serves the same download.
    std::optional<Json> routeFields = fields;
    std::string routePath = path;
    // Exactly one non-empty segment may follow "s/": "s/abc" sets token to "abc", replacing a
    // token from the query, while "s/" and "s/a/b" are looked up unchanged.
    if (path.starts_with("s/") && path.size() > 2 && path.find('/', 2) == std::string::npos) {
        routePath = "client/subscribe";
        if (routeFields)
            (*routeFields)["token"] = path.substr(2);
    }
    // The condition groups as (underPrefix || routePath != path). Outside the prefix only the
    // short subscribe path reaches the route table, since it is the one case where routePath
    // differs.
    const RouteTable::Match match
        = underPrefix || routePath != path ? m_routes.find(req.method, routePath) : RouteTable::Match{};
    // Routing errors come before body errors: malformed JSON sent to an unknown path is answered
    // as Not Found, not as a validation failure.
    if (!match.route) {
        envelope = match.pathKnown ? m_envelopes.failure(FailureKind::MethodNotAllowed, "Method Not Allowed")
                                   : m_envelopes.failure(FailureKind::NotFound, "Not Found");
    } else if (!routeFields) {
        envelope = m_envelopes.failure(FailureKind::Validation, parseError);
    } else {
        Reply reply;
        try {
            // One lock spans both the user lookup and the handler because `user` points into the
            // store. If the handler throws, unwinding releases the lock before the catch block
            // logs.
            std::lock_guard lock(m_apiMutex);
            ApiRequest request{req.method, routePath, *routeFields, bearerToken(req), 0};
            // The token is resolved only for routes that need a user. On other routes userId stays
            // 0, though the handler still receives the token.
            const Json *user = match.route->access == Access::User ? m_store->userForToken(request.token) : nullptr;
            if (match.route->access == Access::User && !user) {
                reply = Reply::unauthenticated();
            } else {
                if (user)
                    request.userId = (*user)["id"].get<std::int64_t>();
                // The line printer takes m_outputMutex while m_apiMutex is held. Code that holds
                // the output mutex must therefore not wait for the API mutex, or the two could
                // deadlock.
                PanelContext context{*m_store, m_options.dialect, apiBase(), origin(),
                    [this](const std::string &line) { printLine(line); }};
                reply = match.route->handler(request, context);
            }
        } catch (const std::exception &e) {
            logError("handler of " + path + " failed: " + e.what());
            reply = Reply::error("mock panel error");
        }
        // Raw replies leave here with their own status and type, so they skip the envelope, the
        // encryption and the 2xx status override below.
        if (reply.raw) {
            res.status = reply.raw->status;
            res.set_content(reply.raw->body, reply.raw->contentType);
            return;
        }
        envelope = reply.failure ? m_envelopes.failure(*reply.failure, reply.message)
                                 : m_envelopes.success(reply.data, reply.beside);
    }

    // A 2xx fault status replaces only the status of the normal answer. It applies to failures as
    // well: with a 201 switch, a Not Found envelope goes out as 201, and sendEnvelope then
    // encrypts it if a secret is set.
    if (fault && fault->status >= 200 && fault->status < 300)
        envelope.status = fault->status;
    sendEnvelope(envelope, encrypted, res);
}

// Returns true when the response is complete and the handler must not run. The delay comes first
// and combines with the rest; after it the order is hang, body, malformed, status. A switch with a
// 500 ms delay, status 500 and a body waits, then sends that body with 500, and a "malformed"
// beside it has no effect.
bool MockServer::applyFault(const Fault &fault, httplib::Response &res)
{
    if (fault.delayMs > 0 && !pause(fault.delayMs)) {
        res.status = 503;
        return true;
    }
    if (fault.hang) {
        // Returns only when the server stops. No store or record lock is held here, so other
        // requests go on being served.
        pause(-1);
        res.status = 503;
        res.set_header("Connection", "close");
        return true;
    }
    const int status = fault.status ? fault.status : 200;
    if (fault.body) {
        // Without an explicit content type, any text that parses as JSON is labelled so, including
        // a bare 123; text such as "oops" becomes text/plain.
        const bool isJson = !Json::parse(*fault.body, nullptr, false).is_discarded();
        res.status = status;
        res.set_content(*fault.body, fault.contentType.value_or(isJson ? "application/json" : "text/plain"));
        return true;
    }
    if (fault.malformed) {
        res.status = status;
        // The JSON breaks off inside a string yet keeps its JSON type, so the client's parser
        // fails rather than its content type check.
        res.set_content(R"({"status":"success","data":{"email":"demo@corv)", "application/json");
        return true;
    }
    // A 2xx status falls through to false, because handleApi applies it to the real answer
    // afterwards.
    if (fault.status && (fault.status < 200 || fault.status >= 300)) {
        const Envelope envelope
            = m_envelopes.failureWithStatus(fault.status, "mock fault: HTTP " + std::to_string(fault.status));
        sendEnvelope(envelope, false, res);
        return true;
    }
    return false;
}

// Encryption depends on the final status in the envelope, so any override must be made before this
// call. The cipher text is sent as text/plain, which compressLikeNginx still compresses.
void MockServer::sendEnvelope(const Envelope &envelope, bool encrypt, httplib::Response &res)
{
    res.status = envelope.status;
    const std::string text = dumpJson(envelope.body);
    // Only successful answers are encrypted: the client decrypts 2xx bodies alone, so an
    // encrypted error would hide its message.
    if (encrypt && envelope.status >= 200 && envelope.status < 300) {
        const QString cipher
            = corvana::CryptoHelper::encrypt(QString::fromStdString(text), QString::fromStdString(m_options.secret));
        res.set_content(cipher.toStdString(), "text/plain");
        return;
    }
    res.set_content(text, "application/json");
}

} // namespace mockpanel
