#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// The lines the log page shows. A refresh that only adds lines (and drops the oldest past
// the buffer's size) inserts and removes just those rows, so the view keeps the lines it has
// already laid out.
class LogEntryModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { TimeRole = Qt::UserRole + 1, LetterRole, ToneRole, MessageRole };
    Q_ENUM(Role)

    struct Row
    {
        // "HH:mm:ss", local.
        QString time;
        QString letter;
        // A LogPageState::Tone.
        int tone = 0;
        QString message;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }

    // Every row anew.
    void reset(QList<Row> rows);
    // The first `count` rows leave.
    void removeFirst(int count);
    void append(QList<Row> rows);

signals:
    void countChanged();

private:
    QList<Row> m_rows;
};

} // namespace corvana
