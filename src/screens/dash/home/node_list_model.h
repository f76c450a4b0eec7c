#pragma once

#include "services/tray_service.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvana {

// The rows of the node sheet: the selector group's members with their latency, what became of
// their last test and the selection mark. Latency updates touch only the changed row, so a
// speed test of a thousand members redraws a thousand rows once each, not the list a thousand
// times. Rows come in the core's order or fastest first; a running test never moves them, so a
// row does not slide away under the pointer, and the order is taken again when it ends.
class NodeListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the home state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int sortMode READ sortMode NOTIFY sortModeChanged)
    Q_PROPERTY(int testDone READ testDone NOTIFY testProgressChanged)
    Q_PROPERTY(int testTotal READ testTotal NOTIFY testProgressChanged)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        LatencyRole,
        SelectedRole,
        LabelRole,
        StatusRole,
        LatencyTextRole,
        PendingRole
    };
    // What is known of a member's latency.
    enum Status { Untested = 0, Measured = 1, TimedOut = 2 };
    Q_ENUM(Status)
    enum SortMode { PanelOrder = 0, FastestFirst = 1 };
    Q_ENUM(SortMode)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return int(m_names.size()); }
    [[nodiscard]] int sortMode() const { return m_sortMode; }
    [[nodiscard]] int testDone() const { return m_testDone; }
    [[nodiscard]] int testTotal() const { return m_testTotal; }

    // `names` in the core's order; `timedOut` the members whose last test found no answer.
    void reset(const QStringList &names, const QHash<QString, std::optional<int>> &latencies,
        const QSet<QString> &timedOut, const QString &selected);
    void setSelected(const QString &name);
    // Takes effect at once unless a test is running; then when it ends.
    void setSortMode(int mode);

    // A speed test of every row starts: each row waits for its result.
    void beginTest();
    // One result of the running test: a delay, or none when the member did not answer in time.
    void setTestResult(const QString &name, std::optional<int> latency);
    // The test is over (or abandoned): rows still waiting keep what they had before.
    void endTest();
    [[nodiscard]] bool testing() const { return m_testing; }

    [[nodiscard]] const QHash<QString, std::optional<int>> &latencies() const { return m_latencies; }
    [[nodiscard]] const QSet<QString> &timedOut() const { return m_timedOut; }
    // The rows as shown, top to bottom.
    [[nodiscard]] const QStringList &names() const { return m_names; }

signals:
    void countChanged();
    void sortModeChanged();
    void testProgressChanged();

private:
    [[nodiscard]] Status statusOf(const QString &name) const;
    [[nodiscard]] QStringList ordered() const;
    void applyOrder();
    void rowChanged(const QString &name, const QList<int> &roles);

    QStringList m_panelOrder;
    QStringList m_names;
    QHash<QString, int> m_rows;
    QHash<QString, std::optional<int>> m_latencies;
    QSet<QString> m_timedOut;
    QSet<QString> m_pending;
    QString m_selected;
    int m_sortMode = PanelOrder;
    bool m_testing = false;
    int m_testDone = 0;
    int m_testTotal = 0;
};

} // namespace corvana
