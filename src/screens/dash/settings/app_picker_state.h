#pragma once

#include "services/app_list_service.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace corvana {

// The application picker sheet: programs (installed applications first, then the other running
// processes) or installed applications, a search field and a multiple choice. Rows are the
// filtered entries.
class AppPickerState : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the settings tab")
    Q_PROPERTY(bool packageMode READ packageMode CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QStringList selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
public:
    // SectionRole: a PickableEntry::Section, for the list's section headers.
    enum Role { LabelRole = Qt::UserRole + 1, PackageNameRole, IconRole, SelectedRole, SectionRole };

    AppPickerState(AppListService *service, bool packageMode, QStringList initialNames, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool packageMode() const { return m_packageMode; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString search() const { return m_search; }
    void setSearch(const QString &text);
    [[nodiscard]] QStringList selection() const { return m_selection; }
    [[nodiscard]] int selectedCount() const { return int(m_selection.size()); }
    [[nodiscard]] const QList<PickableEntry> &entries() const { return m_entries; }

    // Fetches the list of the mode; names passed in that it lacks are listed first.
    Q_INVOKABLE void load();
    QCoro::Task<> loadTask();
    // Adds the row's name to the selection, or removes it.
    Q_INVOKABLE void toggle(int row);
    // The rows as shown: labels and names.
    Q_INVOKABLE [[nodiscard]] QStringList visibleNames() const;

signals:
    void loadingChanged();
    void searchChanged();
    void selectionChanged();

private:
    void refilter();

    AppListService *m_service;
    bool m_packageMode;
    QStringList m_initial;
    QList<PickableEntry> m_entries;
    QList<int> m_visible;
    QStringList m_selection;
    QString m_search;
    bool m_loading = true;
};

} // namespace corvana
