/*
 * Translates dialect names and builds the outer JSON of answers for the dialect an EnvelopeWriter
 * was made with. Handlers state the kind of failure, and statusFor turns it into an HTTP status;
 * only business failures differ between the two dialects, 400 against 500.
 */
#include "dialect.h"

namespace mockpanel {

std::optional<Dialect> parseDialect(std::string_view name)
{
    if (name == "xboard")
        return Dialect::XBoard;
    if (name == "v2board")
        return Dialect::V2Board;
    return std::nullopt;
}

std::string_view dialectName(Dialect dialect)
{
    return dialect == Dialect::XBoard ? "xboard" : "v2board";
}

int EnvelopeWriter::statusFor(Dialect dialect, FailureKind kind)
{
    switch (kind) {
    case FailureKind::Business:
        return dialect == Dialect::XBoard ? 400 : 500;
    case FailureKind::Unauthenticated:
        return 403;
    case FailureKind::Validation:
        return 422;
    case FailureKind::NotFound:
        return 404;
    case FailureKind::MethodNotAllowed:
        return 405;
    }
    // Reached only by a value outside the enumeration. The switch has no default label, which lets
    // compilers warn when a new kind is not handled.
    return 500;
}

Envelope EnvelopeWriter::success(Json data, const Json &beside) const
{
    Json body = Json::object();
    if (m_dialect == Dialect::XBoard) {
        body["status"] = "success";
        body["message"] = "操作成功";
    }
    body["data"] = std::move(data);
    // Copied last, so an extra member named "data" or "status" replaces the one set above.
    if (beside.is_object()) {
        for (const auto &[key, value] : beside.items())
            body[key] = value;
    }
    return {200, std::move(body)};
}

Envelope EnvelopeWriter::failure(FailureKind kind, const std::string &message) const
{
    return failureWithStatus(statusFor(m_dialect, kind), message);
}

Envelope EnvelopeWriter::failureWithStatus(int status, const std::string &message) const
{
    Json body = Json::object();
    if (m_dialect == Dialect::XBoard) {
        body["status"] = "fail";
        body["message"] = message;
        body["data"] = nullptr;
    } else {
        body["message"] = message;
    }
    return {status, std::move(body)};
}

} // namespace mockpanel
