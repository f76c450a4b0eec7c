#pragma once

#include "services/tray_service.h"

#include <QIcon>
#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace corvana {

// The tray icon on a desktop: a QSystemTrayIcon whose context menu is rendered from the
// service's menu items. Each setMenu makes a new QMenu; choosing an entry reports its id.
class QtTrayIcon : public QObject, public TrayIconView
{
    Q_OBJECT
public:
    QtTrayIcon(const QIcon &icon, const QString &tooltip, TrayIconEvents events, QObject *parent = nullptr);
    ~QtTrayIcon() override;

    void setMenu(const QList<TrayMenuItem> &items) override;
    bool showMessage(const QString &title, const QString &body) override;
    void setToolTip(const QString &text) override;

    [[nodiscard]] QSystemTrayIcon *systemTrayIcon() const { return m_tray; }
    [[nodiscard]] QMenu *menu() const { return m_menu; }

    // The shipped icon: the ICO on Windows, the PNG elsewhere.
    static QIcon appIcon();

private:
    void fill(QMenu *menu, const QList<TrayMenuItem> &items);

    QSystemTrayIcon *m_tray;
    QMenu *m_menu = nullptr;
    TrayIconEvents m_events;
};

} // namespace corvana
