#pragma once

#include "screens/panel_call_state.h"

#include <QtQml/qqmlregistration.h>

namespace corvana {

// What every sign-in form adds to a panel screen: the busy flag of its main request.
class AuthFormState : public PanelCallState
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit AuthFormState(PanelAccess *panel, QObject *parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }

signals:
    void busyChanged();

protected:
    void setBusy(bool busy);

private:
    bool m_busy = false;
};

} // namespace corvana
