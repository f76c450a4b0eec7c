#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mockpanel {

using Json = nlohmann::ordered_json;

enum class Dialect { XBoard, V2Board };

std::optional<Dialect> parseDialect(std::string_view name);
std::string_view dialectName(Dialect dialect);

// Why a request was refused; each dialect maps it to its own HTTP status.
enum class FailureKind {
    Business, // the panel understood the request and said no
    Unauthenticated, // no token, or one the panel does not know
    Validation, // a field is missing or malformed
    NotFound,
    MethodNotAllowed,
};

struct Envelope
{
    int status = 200;
    Json body;
};

// The outer shape of every answer. V2Board answers {"data":…} and reports errors as a bare
// {"message":…} with 500 for business errors; XBoard wraps both in status/message/data and
// uses 4xx codes throughout.
class EnvelopeWriter
{
public:
    explicit EnvelopeWriter(Dialect dialect)
        : m_dialect(dialect)
    { }

    Dialect dialect() const { return m_dialect; }

    // `beside` holds extra top-level members sent next to "data".
    Envelope success(Json data, const Json &beside = Json::object()) const;
    Envelope failure(FailureKind kind, const std::string &message) const;
    // A failure with a status chosen from outside (fault switches), in the dialect's shape.
    Envelope failureWithStatus(int status, const std::string &message) const;

    static int statusFor(Dialect dialect, FailureKind kind);

private:
    Dialect m_dialect;
};

} // namespace mockpanel
