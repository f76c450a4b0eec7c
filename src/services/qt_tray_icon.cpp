#include "services/qt_tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace corvana {

namespace {

// QMenu reads "&" as a shortcut marker; node names and translations are shown as they are.
QString menuText(const QString &label)
{
    QString text = label;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QtTrayIcon::QtTrayIcon(const QIcon &icon, const QString &tooltip, TrayIconEvents events, QObject *parent)
    : QObject(parent)
    , m_tray(new QSystemTrayIcon(icon))
    , m_events(std::move(events))
{
    m_tray->setToolTip(tooltip);
    // The context menu on a right click is the platform's own; a left click brings the window.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (const auto clicked = m_events.clicked)
            clicked();
    });
    m_tray->show();
}

void QtTrayIcon::setToolTip(const QString &text)
{
    m_tray->setToolTip(text);
}

QtTrayIcon::~QtTrayIcon()
{
    // Quitting from the menu destroys the icon while a QMenu and the icon are still inside
    // their own signal emission; they are hidden now and deleted once that has returned.
    m_tray->hide();
    m_tray->setContextMenu(nullptr);
    m_tray->deleteLater();
    if (m_menu)
        m_menu->deleteLater();
}

void QtTrayIcon::setMenu(const QList<TrayMenuItem> &items)
{
    QMenu *old = m_menu;
    m_menu = new QMenu();
    fill(m_menu, items);
    m_tray->setContextMenu(m_menu);
    if (old)
        old->deleteLater();
}

void QtTrayIcon::fill(QMenu *menu, const QList<TrayMenuItem> &items)
{
    for (const TrayMenuItem &item : items) {
        switch (item.kind) {
        case TrayMenuItem::Separator:
            menu->addSeparator();
            break;
        case TrayMenuItem::Submenu: {
            QMenu *sub = menu->addMenu(menuText(item.label));
            sub->menuAction()->setData(item.id);
            fill(sub, item.children);
            break;
        }
        case TrayMenuItem::Action:
        case TrayMenuItem::Check: {
            QAction *action = menu->addAction(menuText(item.label));
            action->setData(item.id);
            const bool checkable = item.kind == TrayMenuItem::Check;
            action->setCheckable(checkable);
            action->setChecked(item.checked);
            connect(action, &QAction::triggered, this, [this, action, id = item.id, checkable, checked = item.checked] {
                // Qt flips a check box on click; it shows the state, not the click, and the
                // next menu carries any change.
                if (checkable)
                    action->setChecked(checked);
                // A copy: quitting from the menu destroys this object during the call.
                if (const auto chosen = m_events.itemChosen)
                    chosen(id);
            });
            break;
        }
        }
    }
}

QIcon QtTrayIcon::appIcon()
{
#ifdef Q_OS_WIN
    return QIcon(QStringLiteral(":/assets/tray_icon.ico"));
#else
    return QIcon(QStringLiteral(":/assets/tray_icon.png"));
#endif
}

TrayPlatform TrayPlatform::system()
{
    TrayPlatform platform;
    // QSystemTrayIcon's menu is a widget, which needs a QApplication.
    platform.available = [] {
        return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr
            && QSystemTrayIcon::isSystemTrayAvailable();
    };
    platform.createIcon = [](const QString &tooltip, TrayIconEvents events) -> std::unique_ptr<TrayIconView> {
        return std::make_unique<QtTrayIcon>(QtTrayIcon::appIcon(), tooltip, std::move(events));
    };
    return platform;
}

bool QtTrayIcon::showMessage(const QString &title, const QString &body)
{
    if (!QSystemTrayIcon::supportsMessages())
        return false;
    m_tray->showMessage(title, body, QSystemTrayIcon::Information);
    return true;
}

} // namespace corvana
