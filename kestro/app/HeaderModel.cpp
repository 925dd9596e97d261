#include "kestro/app/HeaderModel.h"

#include <QBrush>
#include <QDateTime>
#include <QFont>
#include <QLocale>

#include "kestro/nntp/SenderSplit.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/Icons.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"

using namespace kestro;

CHeaderModel::CHeaderModel(QObject* parent) : QAbstractItemModel(parent) {}

void CHeaderModel::Load(const store::GroupFiles& files, bool bShowHidden, long firstRows) {
    beginResetModel();
    m_nHandleBase += m_threads.Count() + 1;
    m_threads.Load(files, bShowHidden, firstRows);
    m_bShown = true;
    endResetModel();
}

bool CHeaderModel::Append(std::vector<int>* added, long maxRows) {
    if (!m_bShown) {
        beginResetModel();
        const bool ok = m_threads.Append(added, maxRows);
        m_bShown = ok;
        endResetModel();
        return ok;
    }
    const int columns = columnCount();
    // New rows only join the ends of their parents' lists (a sort may move whole threads): told
    // as one change of layout, which the view lays out once, where an insertion per parent
    // would have it look for each parent among the rows it shows.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entries;
    entries.reserve(std::size_t(before.size()));
    for (const QModelIndex& i : before) entries.push_back(EntryOf(i));
    const bool ok = m_threads.Append(added, maxRows);
    QModelIndexList after;
    after.reserve(before.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        after.push_back(IndexOf(entries[k], before[qsizetype(k)].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
    if (columns != columnCount()) {
        beginResetModel();
        endResetModel();
    }
    return ok;
}

void CHeaderModel::Clear() {
    beginResetModel();
    m_nHandleBase += m_threads.Count() + 1;
    m_threads.Clear();
    m_bShown = false;
    endResetModel();
}

int CHeaderModel::EntryOf(long long handle) const {
    if (!m_bShown || handle < m_nHandleBase || handle - m_nHandleBase >= m_threads.Count())
        return -1;
    return int(handle - m_nHandleBase);
}

QModelIndex CHeaderModel::IndexOf(int entry, int column) const {
    if (!m_bShown || entry < 0 || entry >= m_threads.Count()) return {};
    return createIndex(m_threads.At(entry).pos, column, quintptr(entry));
}

CHeaderModel::Column CHeaderModel::ColumnOf(int section) const {
    if (section == kLines && !m_threads.HasLines()) return kBytes;
    return Column(section);
}

int CHeaderModel::SectionOf(Column column) const {
    if (column == kBytes && !m_threads.HasLines()) return kLines;
    return int(column);
}

void CHeaderModel::EntryChanged(int entry) {
    const QModelIndex i = IndexOf(entry);
    if (i.isValid()) emit dataChanged(i, i.siblingAtColumn(columnCount() - 1));
}

void CHeaderModel::AllChanged() {
    // The view repaints what it shows; nothing else holds the state.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

QModelIndex CHeaderModel::index(int row, int column, const QModelIndex& parent) const {
    if (!m_bShown || row < 0 || column < 0 || column >= columnCount()) return {};
    const std::vector<int>& children = m_threads.Children(EntryOf(parent));
    if (std::size_t(row) >= children.size()) return {};
    return createIndex(row, column, quintptr(children[std::size_t(row)]));
}

QModelIndex CHeaderModel::parent(const QModelIndex& child) const {
    const int e = EntryOf(child);
    if (e < 0) return {};
    return IndexOf(m_threads.At(e).parent);
}

int CHeaderModel::rowCount(const QModelIndex& parent) const {
    if (!m_bShown || (parent.isValid() && parent.column() != 0)) return 0;
    return int(m_threads.Children(EntryOf(parent)).size());
}

int CHeaderModel::columnCount(const QModelIndex&) const {
    return 3 + (m_threads.HasLines() ? 1 : 0) + (m_threads.HasBytes() ? 1 : 0);
}

bool CHeaderModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

const QIcon& CHeaderModel::Icon(int normal, int selected) const {
    auto it = m_icons.find({normal, selected});
    if (it == m_icons.end()) it = m_icons.emplace(std::pair{normal, selected}, HeaderIcon(normal, selected)).first;
    return it->second;
}

QVariant CHeaderModel::data(const QModelIndex& index, int role) const {
    const int e = EntryOf(index);
    if (e < 0) return {};
    const store::CHeaderThreads::Entry& entry = m_threads.At(e);
    const Column column = ColumnOf(index.column());
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case kLabel:
            return FromSjis(m_threads.Label(e));
        case kSender: {
            std::string name, address;
            nntp::SplitSender(std::string(m_threads.From(e)), name, address);
            return FromSjis(name.empty() ? address : name);
        }
        case kDate: {
            const std::int64_t t = m_threads.Date(e);
            if (t == 0) return QString();
            return QDateTime::fromSecsSinceEpoch(t).toLocalTime().toString(
                QStringLiteral("yyyy/MM/dd HH:mm"));
        }
        case kLines:
            return entry.lines >= 0 ? QVariant(entry.lines) : QVariant();
        case kBytes:
            return entry.bytes >= 0 ? QVariant(qlonglong(entry.bytes)) : QVariant();
        }
        return {};
    case Qt::DecorationRole:
        if (column != kLabel) return {};
        return Icon(m_threads.NormalImage(e), m_threads.SelectedImage(e));
    case Qt::FontRole:
        // The cache file is looked at once, when the row is first shown.
        if (const_cast<store::CHeaderThreads&>(m_threads).Verify(e) ==
            store::CHeaderThreads::Cache::Missing) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        return entry.bHidden ? QVariant(QBrush(Qt::gray)) : QVariant();
    case Qt::TextAlignmentRole:
        return column == kLines || column == kBytes ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                                    : QVariant();
    case kTextRole: {
        const std::string label = m_threads.Label(e);
        return QByteArray(label.data(), qsizetype(label.size()));
    }
    case kHandleRole:
        return HandleOf(e);
    case kNormalImageRole:
        return m_threads.NormalImage(e);
    case kSelectedImageRole:
        return m_threads.SelectedImage(e);
    default:
        return {};
    }
}

QVariant CHeaderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (ColumnOf(section)) {
    case kLabel:
        return QStringLiteral("件名");
    case kSender:
        return QStringLiteral("差出人");
    case kDate:
        return QStringLiteral("日付");
    case kLines:
        return QStringLiteral("行数");
    case kBytes:
        return QStringLiteral("サイズ");
    }
    return {};
}

void CHeaderModel::sort(int column, Qt::SortOrder order) {
    using Key = store::CHeaderThreads::SortKey;
    Key key = Key::Thread;
    switch (column < 0 ? kLabel : ColumnOf(column)) {
    case kSender:
        key = Key::Sender;
        break;
    case kDate:
        key = Key::Date;
        break;
    case kLines:
        key = Key::Lines;
        break;
    case kBytes:
        key = Key::Bytes;
        break;
    default:
        break;
    }
    const bool descending = column >= 0 && order == Qt::DescendingOrder;
    if (key == m_threads.SortedBy() && descending == m_threads.SortedDescending()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entries;
    entries.reserve(std::size_t(before.size()));
    for (const QModelIndex& i : before) entries.push_back(EntryOf(i));
    m_threads.Sort(key, descending);
    QModelIndexList after;
    after.reserve(before.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        after.push_back(IndexOf(entries[k], before[qsizetype(k)].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int CHeaderIndexModel::Count() const {
    return (m_headers.IsShown() ? m_headers.Threads().Count() : 0) + int(m_extra.size());
}

std::string CHeaderIndexModel::Line(int i) const {
    const int entries = m_headers.IsShown() ? m_headers.Threads().Count() : 0;
    if (i < 0 || i >= Count()) return {};
    if (i >= entries) return m_extra[std::size_t(i - entries)];
    const store::CHeaderThreads& t = m_headers.Threads();
    return store::FormatIndexLine(t.At(i).row, std::string(t.MessageId(i)), m_headers.HandleOf(i));
}

void CHeaderIndexModel::Append(const std::string& line) {
    const int n = Count();
    beginInsertRows({}, n, n);
    m_extra.push_back(line);
    endInsertRows();
}

int CHeaderIndexModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant CHeaderIndexModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const std::string line = Line(index.row());
    if (role == Qt::DisplayRole) return FromSjis(line);
    if (role == kTextRole) return QByteArray(line.data(), qsizetype(line.size()));
    return {};
}
