#include "screens/auth/auth_form_state.h"

namespace corvana {

AuthFormState::AuthFormState(PanelAccess *panel, QObject *parent)
    : PanelCallState(panel, parent)
{ }

void AuthFormState::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

} // namespace corvana
