/*
 * Serves a flat list of log rows to a view by role; rows are replaced as a whole, dropped from the
 * front or added at the end, and countChanged follows once the matching begin/end pair has closed.
 */
#include "screens/dash/support/log_entry_model.h"

namespace corvana {

int LogEntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LogEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TimeRole:
        return row.time;
    case LetterRole:
        return row.letter;
    case ToneRole:
        return row.tone;
    case MessageRole:
        return row.message;
    default:
        return {};
    }
}

QHash<int, QByteArray> LogEntryModel::roleNames() const
{
    return {{TimeRole, "time"}, {LetterRole, "letter"}, {ToneRole, "tone"}, {MessageRole, "message"}};
}

void LogEntryModel::reset(QList<Row> rows)
{
    // Compared before the move below replaces the old rows; a replacement of equal size resets the
    // model without countChanged.
    const bool countMoves = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countMoves)
        emit countChanged();
}

void LogEntryModel::removeFirst(int count)
{
    // With 5 rows, a count of 8 becomes 5 and rows 0 to 4 go.
    count = std::min(count, int(m_rows.size()));
    if (count <= 0)
        return;
    beginRemoveRows({}, 0, count - 1);
    m_rows.remove(0, count);
    endRemoveRows();
    emit countChanged();
}

void LogEntryModel::append(QList<Row> rows)
{
    if (rows.isEmpty())
        return;
    const int first = int(m_rows.size());
    // The last index is inclusive: adding 2 rows to 3 announces 3 to 4.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    m_rows.append(std::move(rows));
    endInsertRows();
    emit countChanged();
}

} // namespace corvana
