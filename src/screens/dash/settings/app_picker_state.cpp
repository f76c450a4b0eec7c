/*
 * List model for choosing applications by package name, with a search filter. load() fills
 * m_entries, refilter() derives m_visible as indexes into it, and rows reach an entry through
 * both. The selection is kept apart as names, so filtering and loading leave it untouched, and a
 * selected name may have no visible row.
 */
#include "screens/dash/settings/app_picker_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"

#include <QPointer>

namespace corvana {

AppPickerState::AppPickerState(AppListService *service, bool packageMode, QStringList initialNames, QObject *parent)
    : QAbstractListModel(parent)
    , m_service(service)
    , m_packageMode(packageMode)
    , m_initial(std::move(initialNames))
{
    for (const QString &name : std::as_const(m_initial)) {
        // Blank names and repeats are dropped; the first occurrence sets the order.
        if (!name.trimmed().isEmpty() && !m_selection.contains(name))
            m_selection.append(name);
    }
}

int AppPickerState::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant AppPickerState::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    // A row is a position in m_visible, not in m_entries: with m_visible holding 2 and 5, row 1
    // shows entry 5.
    const PickableEntry &entry = m_entries.at(m_visible.at(index.row()));
    switch (role) {
    case LabelRole:
        return entry.label;
    case PackageNameRole:
        return entry.packageName;
    case IconRole:
        // The icon bytes travel inside the URL itself, so no image provider is needed; an entry
        // without an icon gives an empty string.
        return entry.icon.isEmpty() ? QString() : QStringLiteral("data:image/png;base64,") + entry.icon.toBase64();
    case SelectedRole:
        return m_selection.contains(entry.packageName);
    case SectionRole:
        return entry.section;
    default:
        return {};
    }
}

QHash<int, QByteArray> AppPickerState::roleNames() const
{
    return {{LabelRole, "label"}, {PackageNameRole, "packageName"}, {IconRole, "icon"}, {SelectedRole, "selected"},
        {SectionRole, "section"}};
}

void AppPickerState::setSearch(const QString &text)
{
    if (m_search == text)
        return;
    m_search = text;
    emit searchChanged();
    refilter();
}

void AppPickerState::refilter()
{
    // Filtering can change the meaning of every row number, so the model is reset as a whole, with
    // m_visible rebuilt between the two calls.
    beginResetModel();
    m_visible.clear();
    const QString needle = m_search.toLower();
    for (int i = 0; i < m_entries.size(); ++i) {
        const PickableEntry &entry = m_entries.at(i);
        // An empty search keeps all entries; otherwise label or package name must contain it,
        // ignoring case.
        if (needle.isEmpty() || entry.label.toLower().contains(needle) || entry.packageName.toLower().contains(needle))
            m_visible.append(i);
    }
    endResetModel();
}

void AppPickerState::load()
{
    loadTask();
}

QCoro::Task<> AppPickerState::loadTask()
{
    const QPointer<AppPickerState> self(this);
    QList<PickableEntry> fetched;
    // Without a service, or after a logged failure, the fetched list is empty and the steps below
    // still run, so loading ends and the initial names are shown.
    if (m_service) {
        AppListService *service = m_service;
        try {
            // Not a conditional expression: g++ 12 mis-compiles co_await inside one.
            if (m_packageMode)
                fetched = co_await service->fetchInstalledApps();
            else
                fetched = co_await service->fetchProgramChoices();
        } catch (const std::exception &error) {
            appLogger().w(log_tag::kAppList + QStringLiteral("installed applications failed: ")
                + QString::fromUtf8(error.what()));
        }
    }
    if (!self)
        co_return;
    QList<PickableEntry> entries;
    QStringList known;
    for (const PickableEntry &entry : fetched)
        known << entry.packageName;
    // Initial names the fetch did not return get entries of their own, labelled with the name, so
    // they can still be deselected. Initial a and b with fetched b and c gives a, b, c. Adding
    // each name to the known ones prevents a repeated row.
    for (const QString &name : m_initial) {
        if (!name.trimmed().isEmpty() && !known.contains(name)) {
            entries.append(PickableEntry{name, name, {}, PickableEntry::Chosen});
            known << name;
        }
    }
    entries.append(fetched);
    m_entries = entries;
    // Must follow the assignment directly, since the old indexes in m_visible belong to the
    // replaced list.
    refilter();
    m_loading = false;
    emit loadingChanged();
}

void AppPickerState::toggle(int row)
{
    // The row counts visible entries; one out of range is ignored.
    if (row < 0 || row >= m_visible.size())
        return;
    const QString name = m_entries.at(m_visible.at(row)).packageName;
    if (m_selection.contains(name))
        m_selection.removeAll(name);
    else
        m_selection.append(name);
    const QModelIndex changed = index(row);
    // Only the selected role changes; the row keeps its place, so no reset is needed.
    emit dataChanged(changed, changed, {SelectedRole});
    emit selectionChanged();
}

QStringList AppPickerState::visibleNames() const
{
    QStringList names;
    // Follows the filter: entries hidden by the search are left out, and the rest come in display
    // order.
    for (int i : m_visible)
        names << m_entries.at(i).packageName;
    return names;
}

} // namespace corvana
