#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvana {

// The rows of the node sheet: the selector group's members in the core's order with their
// latency and the selection mark. Latency updates touch only the changed row, so a speed test
// of a thousand members redraws a thousand rows once each, not the list a thousand times.
class NodeListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the home state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, LatencyRole, SelectedRole, LabelRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return int(m_names.size()); }

    void reset(const QStringList &names, const QHash<QString, std::optional<int>> &latencies, const QString &selected);
    void setLatency(const QString &name, std::optional<int> latency);
    void setSelected(const QString &name);
    [[nodiscard]] const QHash<QString, std::optional<int>> &latencies() const { return m_latencies; }
    [[nodiscard]] const QStringList &names() const { return m_names; }

signals:
    void countChanged();

private:
    QStringList m_names;
    QHash<QString, int> m_rows;
    QHash<QString, std::optional<int>> m_latencies;
    QString m_selected;
};

// How a member of the selector reads on screen: the automatic group by its translated label,
// every node by its own name.
QString nodeLabel(const QString &name);

} // namespace corvana
