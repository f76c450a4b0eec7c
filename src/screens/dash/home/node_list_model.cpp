/*
 * Serves the node names as a flat list and joins latency and selection to them by name when a row
 * is read. A hash from name to row lets a single change be signalled for its own row. That hash
 * must match the name list, so both are rebuilt together inside a model reset, while later latency
 * and selection changes leave the rows as they are.
 */
#include "screens/dash/home/node_list_model.h"

#include "base/translation.h"
#include "services/singbox/core_constants.h"

namespace corvana {

int NodeListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent must report 0 rows.
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant NodeListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const QString &name = m_names.at(index.row());
    switch (role) {
    case NameRole:
        return name;
    case LatencyRole: {
        // A name with no entry and a name stored without a value both come out as an invalid
        // QVariant.
        const auto latency = m_latencies.value(name);
        return latency ? QVariant(*latency) : QVariant();
    }
    case SelectedRole:
        return name == m_selected;
    case LabelRole:
        return nodeLabel(name);
    default:
        return {};
    }
}

QHash<int, QByteArray> NodeListModel::roleNames() const
{
    return {{NameRole, "name"}, {LatencyRole, "latency"}, {SelectedRole, "selected"}, {LabelRole, "label"}};
}

QString nodeLabel(const QString &name)
{
    // The automatic group keeps its fixed tag inside the core document; people read it in
    // their own language.
    if (name == QString::fromUtf8(core::kAutoGroupTag))
        return trKey(QStringLiteral(QT_TR_NOOP("home.auto_select")));
    return name;
}

void NodeListModel::reset(
    const QStringList &names, const QHash<QString, std::optional<int>> &latencies, const QString &selected)
{
    // Compared before m_names is replaced; afterwards the old size is gone.
    const bool countChanges = names.size() != m_names.size();
    beginResetModel();
    m_names = names;
    m_latencies = latencies;
    m_selected = selected;
    // If a name occurs twice, the later row wins and updates by name reach that one.
    m_rows.clear();
    m_rows.reserve(names.size());
    for (int row = 0; row < names.size(); ++row)
        m_rows.insert(names[row], row);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void NodeListModel::setLatency(const QString &name, std::optional<int> latency)
{
    // The contains() test matters because value() gives nullopt for an unknown name too, which
    // would make a first nullopt look like no change.
    if (m_latencies.contains(name) && m_latencies.value(name) == latency)
        return;
    m_latencies.insert(name, latency);
    if (const auto it = m_rows.constFind(name); it != m_rows.constEnd()) {
        const QModelIndex at = index(*it);
        emit dataChanged(at, at, {LatencyRole});
    }
}

void NodeListModel::setSelected(const QString &name)
{
    if (name == m_selected)
        return;
    // Copied before the overwrite, since both the row losing the mark and the row gaining it need
    // a signal. A name without a row is skipped.
    const QString previous = m_selected;
    m_selected = name;
    for (const QString &changed : {previous, name}) {
        if (const auto it = m_rows.constFind(changed); it != m_rows.constEnd()) {
            const QModelIndex at = index(*it);
            emit dataChanged(at, at, {SelectedRole});
        }
    }
}

} // namespace corvana
