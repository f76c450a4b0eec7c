#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace corvana {

class LogBuffer;

// The log viewer: a snapshot of the in-memory application log, taken on refresh (the page
// does not follow the log by itself), and the copy and clear actions.
class LogPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // One map per entry in buffer order: time (text), letter, tone (a Tone), message.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY entriesChanged)
public:
    enum Tone { Muted, Primary, Warning, Danger };
    Q_ENUM(Tone)

    explicit LogPageState(QObject *parent = nullptr);
    // Tests read a buffer of their own.
    explicit LogPageState(LogBuffer &buffer, QObject *parent = nullptr);

    [[nodiscard]] const QVariantList &entries() const { return m_entries; }
    [[nodiscard]] bool empty() const { return m_entries.isEmpty(); }

    // A new snapshot; entriesChanged tells the page to jump to the newest entry.
    Q_INVOKABLE void refresh();
    // Empties the log and the page.
    Q_INVOKABLE void clearAll();
    // Puts the compressed log on the clipboard.
    Q_INVOKABLE void copyAll();

signals:
    void entriesChanged();
    // kind is an AppToast::Kind; text is ready to show.
    void showMessage(int kind, const QString &text);

private:
    LogBuffer &m_buffer;
    QVariantList m_entries;
};

} // namespace corvana
