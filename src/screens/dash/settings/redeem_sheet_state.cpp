/*
 * Redeems a gift card: the typed code goes to the panel, and the answer comes back as a toast in
 * the client's own wording. One flag, read from the build configuration and changeable later,
 * picks the request path, the body field and the reader of the success answer, so the three have
 * to agree. redeem() raises the submitting flag before the request, which shuts out a second one
 * while the first is under way. A failure lowers the flag for another try; a success leaves it
 * raised and emits redeemed().
 */
#include "screens/dash/settings/redeem_sheet_state.h"

#include "base/translation.h"
#include "config/build_config.h"
#include "models/gift_card.h"
#include "services/panel_paths.h"
#include "services/request.h"
#include "services/toast.h"

namespace corvana {

namespace {

// Only the field name differs between the dialects: the code ABC becomes {"code":"ABC"} for XBoard
// and {"giftcard":"ABC"} otherwise.
json::Value redeemBody(bool xboard, const QString &code)
{
    json::Value body = json::Value::object();
    body[xboard ? "code" : "giftcard"] = code.toStdString();
    return body;
}

} // namespace

RedeemSheetState::RedeemSheetState(QObject *parent)
    : BillingState(nullptr, parent)
    , m_xboard(config().value(QStringLiteral("backend_type"), QString()) == QLatin1String("XBoard"))
{ }

RedeemSheetState::RedeemSheetState(PanelAccess &panel, QObject *parent)
    : RedeemSheetState(parent)
{
    setPanel(&panel);
}

void RedeemSheetState::setCode(const QString &code)
{
    if (m_code != code) {
        m_code = code;
        emit codeChanged();
    }
}

void RedeemSheetState::setXboard(bool xboard)
{
    if (m_xboard != xboard) {
        m_xboard = xboard;
        emit dialectChanged();
    }
}

void RedeemSheetState::setSubmitting(bool on)
{
    if (m_submitting != on) {
        m_submitting = on;
        emit submittingChanged();
    }
}

// The exception is rethrown to learn its type. Own wording needs an ApiError, an object body, a
// string "message" and a key known to errorKeyFor; whatever misses one of these falls through to
// failureMessage.
QString RedeemSheetState::errorMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError &error) {
        if (const auto &response = error.apiResponse(); response && response->body.is_object()) {
            const json::Value *message = json::member(response->body, "message");
            if (message && message->is_string()) {
                if (const auto key = giftcard::errorKeyFor(json::qtext(message)))
                    return trKey(*key);
            }
        }
    } catch (...) {
    }
    return failureMessage(failure, QT_TR_NOOP("redeem.error_failed"));
}

void RedeemSheetState::submit()
{
    redeem();
}

QCoro::Task<> RedeemSheetState::redeem()
{
    if (m_submitting)
        co_return;
    const QString code = m_code.trimmed();
    if (code.isEmpty()) {
        showError(QT_TR_NOOP("redeem.error_empty"));
        co_return;
    }
    setSubmitting(true);
    // Copied before the wait, so a setXboard() during the request cannot make the answer be read
    // in the other dialect.
    const bool xboard = m_xboard;
    // A failure shows in the gift card wording of the panel's refusal, not the call's.
    PanelCall call = PanelCall::post(xboard ? panel_paths::kGiftCardRedeem : panel_paths::kGiftCardRedeemLegacy,
        redeemBody(xboard, code), QString(), QT_TR_NOOP("redeem.error_failed"));
    const PanelOutcome outcome = co_await sendPanel(std::move(call));
    if (outcome.screenGone)
        co_return;
    if (!outcome.ok()) {
        setSubmitting(false);
        emit showMessage(AppToast::Error, errorMessage(outcome.failure));
        co_return;
    }
    const ApiResponse &response = *outcome.response;
    const auto data = extractData(response);
    const json::Value payload = data ? *data : json::Value();
    const QString text
        = xboard ? giftcard::xboardSuccessMessage(&payload) : giftcard::xiaoSuccessMessage(&payload, &response.body);
    emit redeemed();
    emit showMessage(AppToast::Success, text);
}

} // namespace corvana
