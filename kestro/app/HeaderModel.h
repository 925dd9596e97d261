#pragma once
// The header tree's model: the entries of a group's header table (store::CHeaderThreads) shown
// as rows made only when the view asks for them. Column 0 is the label "NUM SUBJECT" with the
// read/unread images and bold for an article not yet cached; then the sender, the date in local
// time, and the lines and size when the table holds them. An entry's handle (never 0) ties it to
// its line of the hidden header index; handles change at every load.
#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <QIcon>
#include <map>
#include <utility>

#include "kestro/store/HeaderThreads.h"

class CHeaderModel : public QAbstractItemModel {
public:
    enum Column { kLabel, kSender, kDate, kLines, kBytes };

    explicit CHeaderModel(QObject* parent = nullptr);

    store::CHeaderThreads& Threads() { return m_threads; }
    const store::CHeaderThreads& Threads() const { return m_threads; }

    // Reads the group's table (its first firstRows rows; Append the others) and shows it.
    void Load(const store::GroupFiles& files, bool bShowHidden, long firstRows = LONG_MAX);
    // Shows the rows stored since the last read (at most maxRows); false when the table changed
    // otherwise.
    bool Append(std::vector<int>* added, long maxRows = LONG_MAX);
    // Shows nothing (the entries and their handles are gone).
    void Clear();
    bool IsShown() const { return m_bShown; }

    long long HandleOf(int entry) const { return entry < 0 ? 0 : m_nHandleBase + entry; }
    // The entry of a handle; -1 when it names none (any more).
    int EntryOf(long long handle) const;
    int EntryOf(const QModelIndex& index) const { return index.isValid() ? int(index.internalId()) : -1; }
    QModelIndex IndexOf(int entry, int column = 0) const;
    // The column a section shows (lines and size only when present).
    Column ColumnOf(int section) const;
    int SectionOf(Column column) const;

    // Tells the view that entries changed their state.
    void EntryChanged(int entry);
    void AllChanged();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    const QIcon& Icon(int normal, int selected) const;

    store::CHeaderThreads m_threads;
    bool m_bShown = false;
    long long m_nHandleBase = 1;
    mutable std::map<std::pair<int, int>, QIcon> m_icons;
};

// The hidden header index: one line "row id ,handle" per entry, made when asked for, followed by
// lines appended by hand.
class CHeaderIndexModel : public QAbstractListModel {
public:
    explicit CHeaderIndexModel(const CHeaderModel& headers, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_headers(headers) {}
    int Count() const;
    std::string Line(int i) const;
    void Append(const std::string& line);
    void ClearExtra() { m_extra.clear(); }
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const CHeaderModel& m_headers;
    std::vector<std::string> m_extra;
};
