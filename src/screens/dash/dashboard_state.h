#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace corvana {

class HomePageState;
class SettingsPageState;

// The signed-in screen's three tabs. The home state lives from the moment the dashboard
// opens until it closes (log-out), whichever tab is shown; switching tabs tells the home tab
// it was entered or left instead of reloading it.
class DashboardState : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("screens/dash/home/home_page_state.h")
    Q_MOC_INCLUDE("screens/dash/settings/settings_page_state.h")
    QML_ELEMENT
    QML_UNCREATABLE("built by the application")
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(HomePageState *home READ home NOTIFY homeChanged)
    Q_PROPERTY(SettingsPageState *settings READ settings NOTIFY settingsChanged)
public:
    enum Tab { HomeTab = 0, PurchaseTab = 1, SettingsTab = 2 };
    Q_ENUM(Tab)

    // Builds the home state for a newly opened dashboard.
    using HomeFactory = std::function<std::unique_ptr<HomePageState>()>;

    // Builds the settings state for a newly opened dashboard.
    using SettingsFactory = std::function<std::unique_ptr<SettingsPageState>()>;

    explicit DashboardState(HomeFactory homeFactory, QObject *parent = nullptr);
    DashboardState(HomeFactory homeFactory, SettingsFactory settingsFactory, QObject *parent = nullptr);
    ~DashboardState() override;

    [[nodiscard]] int currentIndex() const { return m_currentIndex; }
    [[nodiscard]] HomePageState *home() const { return m_home.get(); }
    [[nodiscard]] SettingsPageState *settings() const { return m_settings.get(); }
    [[nodiscard]] bool isOpen() const { return m_open; }

    // The dashboard was shown: the home tab starts (subscription, core, notices).
    void open();
    // The dashboard was replaced (log-out): the home state is disposed; the core keeps
    // whatever the log-out sequence decides.
    void close();

    // A press on a tab of the tab bar.
    Q_INVOKABLE void selectTab(int index);
    // The home tab's way to the shop; no enter/leave notifications for it.
    Q_INVOKABLE void openPurchase();

    // The language changed: texts the states compose in C++ are read again.
    void retranslate();

signals:
    void currentIndexChanged();
    void homeChanged();
    void settingsChanged();
    // The settings tab should read the routing mode from the core again.
    void settingsEntered();
    // The settings tab signed the user out; the sign-in screen replaces the dashboard.
    void loggedOut();
    // Runs once per opening, after the home tab started (the automatic update check).
    void opened();

private:
    HomeFactory m_homeFactory;
    SettingsFactory m_settingsFactory;
    std::unique_ptr<HomePageState> m_home;
    std::unique_ptr<SettingsPageState> m_settings;
    int m_currentIndex = HomeTab;
    bool m_open = false;
};

} // namespace corvana
