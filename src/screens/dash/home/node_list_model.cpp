#include "screens/dash/home/node_list_model.h"

#include "base/translation.h"
#include "services/singbox/core_constants.h"

#include <algorithm>

namespace corvana {

int NodeListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent must report 0 rows.
    return parent.isValid() ? 0 : int(m_names.size());
}

NodeListModel::Status NodeListModel::statusOf(const QString &name) const
{
    if (m_latencies.value(name))
        return Measured;
    if (m_timedOut.contains(name))
        return TimedOut;
    return Untested;
}

QVariant NodeListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const QString &name = m_names.at(index.row());
    switch (role) {
    case NameRole:
        return name;
    case LatencyRole: {
        const auto latency = m_latencies.value(name);
        return latency ? QVariant(*latency) : QVariant();
    }
    case SelectedRole:
        return name == m_selected;
    case LabelRole:
        return nodeLabel(name);
    case StatusRole:
        return int(statusOf(name));
    case LatencyTextRole:
        switch (statusOf(name)) {
        case Measured:
            return trKey(QStringLiteral(QT_TR_NOOP("home.latency_ms"))).arg(*m_latencies.value(name));
        case TimedOut:
            return trKey(QStringLiteral(QT_TR_NOOP("home.latency_timeout")));
        case Untested:
            return QString();
        }
        return QString();
    case PendingRole:
        return m_testing && m_pending.contains(name);
    default:
        return {};
    }
}

QHash<int, QByteArray> NodeListModel::roleNames() const
{
    return {{NameRole, "name"}, {LatencyRole, "latency"}, {SelectedRole, "selected"}, {LabelRole, "label"},
        {StatusRole, "status"}, {LatencyTextRole, "latencyText"}, {PendingRole, "pending"}};
}

QStringList NodeListModel::ordered() const
{
    QStringList names = m_panelOrder;
    if (m_sortMode != FastestFirst)
        return names;
    // The automatic group is the choice that needs no comparing: it stays on top. Then the
    // members that answered, quickest first; those never tested; those that did not answer.
    const QString autoGroup = QString::fromUtf8(core::kAutoGroupTag);
    auto rank = [&](const QString &name) -> std::pair<int, int> {
        if (name == autoGroup)
            return {0, 0};
        switch (statusOf(name)) {
        case Measured:
            return {1, *m_latencies.value(name)};
        case Untested:
            return {2, 0};
        case TimedOut:
            return {3, 0};
        }
        return {3, 0};
    };
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return rank(a) < rank(b); });
    return names;
}

void NodeListModel::applyOrder()
{
    const QStringList next = ordered();
    if (next == m_names)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QStringList movedNames;
    movedNames.reserve(before.size());
    for (const QModelIndex &at : before)
        movedNames << m_names.at(at.row());
    m_names = next;
    m_rows.clear();
    for (int row = 0; row < m_names.size(); ++row)
        m_rows.insert(m_names[row], row);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QString &name : std::as_const(movedNames))
        after << index(m_rows.value(name));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void NodeListModel::reset(const QStringList &names, const QHash<QString, std::optional<int>> &latencies,
    const QSet<QString> &timedOut, const QString &selected)
{
    const bool countChanges = names.size() != m_names.size();
    const bool hadTest = m_testTotal > 0;
    beginResetModel();
    m_panelOrder = names;
    m_latencies = latencies;
    m_timedOut = timedOut;
    m_pending.clear();
    m_testing = false;
    m_testDone = 0;
    m_testTotal = 0;
    m_selected = selected;
    m_names = ordered();
    m_rows.clear();
    m_rows.reserve(names.size());
    for (int row = 0; row < m_names.size(); ++row)
        m_rows.insert(m_names[row], row);
    endResetModel();
    if (countChanges)
        emit countChanged();
    if (hadTest)
        emit testProgressChanged();
}

void NodeListModel::rowChanged(const QString &name, const QList<int> &roles)
{
    if (const auto it = m_rows.constFind(name); it != m_rows.constEnd()) {
        const QModelIndex at = index(*it);
        emit dataChanged(at, at, roles);
    }
}

void NodeListModel::setSortMode(int mode)
{
    const int next = mode == FastestFirst ? FastestFirst : PanelOrder;
    if (next == m_sortMode)
        return;
    m_sortMode = next;
    emit sortModeChanged();
    if (!m_testing)
        applyOrder();
}

void NodeListModel::beginTest()
{
    m_testing = true;
    m_pending = QSet<QString>(m_panelOrder.begin(), m_panelOrder.end());
    m_testDone = 0;
    m_testTotal = int(m_panelOrder.size());
    emit testProgressChanged();
    if (!m_names.isEmpty())
        emit dataChanged(index(0), index(int(m_names.size()) - 1), {PendingRole});
}

void NodeListModel::setTestResult(const QString &name, std::optional<int> latency)
{
    if (!m_testing || !m_pending.remove(name))
        return;
    m_latencies.insert(name, latency);
    if (latency)
        m_timedOut.remove(name);
    else
        m_timedOut.insert(name);
    ++m_testDone;
    rowChanged(name, {LatencyRole, StatusRole, LatencyTextRole, PendingRole});
    emit testProgressChanged();
}

void NodeListModel::endTest()
{
    if (!m_testing)
        return;
    m_testing = false;
    const QSet<QString> waiting = std::exchange(m_pending, {});
    for (const QString &name : waiting)
        rowChanged(name, {PendingRole});
    emit testProgressChanged();
    applyOrder();
}

void NodeListModel::setSelected(const QString &name)
{
    if (name == m_selected)
        return;
    const QString previous = m_selected;
    m_selected = name;
    for (const QString &changed : {previous, name})
        rowChanged(changed, {SelectedRole});
}

} // namespace corvana
