#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// Actions and switches of the start-up error screen.
class ErrorScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool liveChatEnabled READ liveChatEnabled WRITE setLiveChatEnabled NOTIFY liveChatEnabledChanged)
    Q_PROPERTY(QStringList tipKeys READ tipKeys NOTIFY liveChatEnabledChanged)
public:
    explicit ErrorScreenState(QObject *parent = nullptr);

    // Live chat is offered only when the build names a live-chat site.
    [[nodiscard]] static bool liveChatConfigured();
    [[nodiscard]] bool liveChatEnabled() const { return m_liveChatEnabled; }
    void setLiveChatEnabled(bool enabled);
    [[nodiscard]] QStringList tipKeys() const;

    // Puts the compressed log on the clipboard and says how that went.
    Q_INVOKABLE void copyLog();

signals:
    void liveChatEnabledChanged();
    // The live-chat page asked for (opened by the window once live chat exists in the build).
    void contactSupportRequested();
    // kind is an AppToast::Kind; text is ready to show.
    void showMessage(int kind, const QString &text);

private:
    bool m_liveChatEnabled = liveChatConfigured();
};

} // namespace corvana
