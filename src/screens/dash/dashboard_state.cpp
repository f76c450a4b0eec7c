#include "screens/dash/dashboard_state.h"

#include "screens/dash/home/home_page_state.h"
#include "screens/dash/settings/settings_page_state.h"

namespace corvana {

DashboardState::DashboardState(HomeFactory homeFactory, QObject *parent)
    : QObject(parent)
    , m_homeFactory(std::move(homeFactory))
{ }

DashboardState::DashboardState(HomeFactory homeFactory, SettingsFactory settingsFactory, QObject *parent)
    : QObject(parent)
    , m_homeFactory(std::move(homeFactory))
    , m_settingsFactory(std::move(settingsFactory))
{ }

DashboardState::~DashboardState()
{
    close();
}

void DashboardState::open()
{
    if (m_open)
        return;
    m_open = true;
    m_currentIndex = HomeTab;
    emit currentIndexChanged();
    if (m_homeFactory) {
        m_home = m_homeFactory();
        emit homeChanged();
        if (m_home)
            m_home->start();
    }
    if (m_settingsFactory) {
        m_settings = m_settingsFactory();
        if (m_settings) {
            // Connected before start(), so a signal emitted during the start is not lost.
            connect(m_settings.get(), &SettingsPageState::loggedOut, this, &DashboardState::loggedOut);
            connect(this, &DashboardState::settingsEntered, m_settings.get(), &SettingsPageState::reloadClashMode);
            m_settings->start();
        }
        emit settingsChanged();
    }
    emit opened();
}

void DashboardState::close()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_home) {
        m_home->dispose();
        // Coroutines of the old state may still be suspended; they hold QPointers to it and
        // end at their next check once the object is gone.
        auto *old = m_home.release();
        // The pointer is already released here, so whoever reads home() on this signal gets null
        // and lets go of the old state before it is deleted.
        emit homeChanged();
        old->deleteLater();
    }
    if (m_settings) {
        auto *old = m_settings.release();
        // The object lives on until the event loop deletes it; cutting its connections to the
        // dashboard keeps a late loggedOut from being passed on.
        old->disconnect(this);
        emit settingsChanged();
        old->deleteLater();
    }
}

void DashboardState::selectTab(int index)
{
    // Pressing the current tab does nothing, and values outside 0 to 2, such as -1 or 3, are
    // ignored.
    if (index == m_currentIndex || index < HomeTab || index > SettingsTab)
        return;
    if (m_home) {
        // Runs for a move between the other two tabs as well; the pause then finds its flag set
        // and returns.
        if (index != HomeTab) {
            m_home->pauseNoticeTimer();
        } else {
            m_home->refresh();
            m_home->resumeCarousel();
        }
    }
    if (index == SettingsTab)
        emit settingsEntered();
    m_currentIndex = index;
    emit currentIndexChanged();
}

void DashboardState::retranslate()
{
    if (m_home) {
        m_home->retranslate();
        m_home->relookupLocation();
    }
    if (m_settings) {
        emit m_settings->accountChanged();
        emit m_settings->modeChanged();
    }
}

void DashboardState::openPurchase()
{
    if (m_currentIndex == PurchaseTab)
        return;
    m_currentIndex = PurchaseTab;
    emit currentIndexChanged();
}

} // namespace corvana
