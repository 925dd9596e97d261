// Opening an article chosen in the header tree: its row, the article cache, the part files, the
// part shown in the HTML view, and the read mark.
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <system_error>

#include "kestro/app/AppSettings.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "kestro/mime/ArticleSplitter.h"
#include "kestro/nntp/ArticleCache.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "platform/Paths.h"

using namespace kestro;

QString CKestroDlg::ArticleNotFetchedText() { return QStringLiteral("記事を取得できませんでした"); }

bool CKestroDlg::SplitArticle(const std::filesystem::path& article) {
    m_lstParts->clear();
    std::vector<PartEntry> entries;
    CArticleSplitter splitter(platform::TempFolder());
    const bool bText = splitter.SplitArticle(article, entries);
    for (const PartEntry& entry : entries) {
        auto* item = new QListWidgetItem(QString::fromLatin1(entry.strText.c_str()));
        item->setData(kPartDataRole, entry.nData);
        m_lstParts->addItem(item);  // the list is sorted: the entry takes its place by its text
    }
    return bText;
}

void CKestroDlg::ShowSelectedPart() {
    const QListWidgetItem* item = m_lstParts->currentItem();
    if (!item) return;
    m_pHtmlView->NavigatePath(CArticleSplitter::PartFilePath(
        platform::TempFolder(), item->text().toStdString(), item->data(kPartDataRole).toInt()));
}

void CKestroDlg::OnHeaderSelChanged(QTreeWidgetItem* current) {
    if (m_bTreeBusy) return;
    m_edtText->clear();
    if (!current || m_bShowing) return;
    m_bShowing = 1;
    // The download pumps events: a group chosen meanwhile waits until the article is shown, and
    // the item is found again by its handle, since a rebuild of the tree deletes it.
    const CBusyScope busy(*this);
    const long long handle = HandleOfItem(current);

    const store::GroupFiles files = CurrentGroupFiles();
    std::error_code ec;
    std::filesystem::current_path(files.Folder(), ec);

    // The labels from the root down to the article; the nearest 20 to the root are kept.
    std::vector<std::string> labels;
    for (const QTreeWidgetItem* it = current; it; it = it->parent())
        labels.insert(labels.begin(), ItemText(it));
    for (std::size_t i = 0; i < m_strThread.size(); ++i)
        m_strThread[i] = i < labels.size() && i < 20 ? labels[i] : std::string();
    SelectIndexLineOf(current);

    const std::string label = ItemText(current);
    const std::size_t blank = label.find(' ');
    const std::string number = blank != std::string::npos ? label.substr(0, blank) : std::string();
    const std::string messageId = store::MessageIdOfNumber(files, number);
    const std::filesystem::path cache = files.CacheFile(messageId);

    bool bShow = !cache.empty();
    if (bShow && !store::IsArticleCached(cache)) {
        std::string message;
        switch (EnsureArticleCached(files, messageId, number, message,
                                    kestro::Utf8Decoding(m_strIniPath))) {
        case CacheResult::NotConnected:
            if (!message.empty() && !m_bClosing) ShowMessage(this, FromSjis(message));
            bShow = false;
            break;
        case CacheResult::ConnectionLost:
            // Nothing usable arrived: the article stays unread, and the status line says so.
            if (!m_bClosing) m_stcStatus->setText(ArticleNotFetchedText());
            bShow = false;
            break;
        case CacheResult::Fetched:
            if (QTreeWidgetItem* item = m_bClosing ? nullptr : ItemFromHandle(handle)) {
                SetItemBold(item, false);
                SetItemImages(item, 2, 3);
                m_treeHeaders->viewport()->update();
            }
            break;
        case CacheResult::Cached:
        case CacheResult::Unavailable:
            break;
        }
    }

    // The tree may have been rebuilt or the window closed while the article was downloaded.
    current = m_bClosing ? nullptr : ItemFromHandle(handle);
    if (bShow && current) {
        const bool bText = SplitArticle(cache);
        const int row = bText ? 1 : m_lstParts->count() - 1;
        if (row >= 0 && row < m_lstParts->count()) {
            const QSignalBlocker quiet(m_lstParts);
            m_lstParts->setCurrentRow(row);
        }
        ShowSelectedPart();
        SetItemImages(current, 2, 3);
        store::MarkRead(files.HeaderMdb(), number);
    }

    if (!m_bClosing) UpdateCommandButtons();
    m_bShowing = 0;
}

void CKestroDlg::SelectIndexLineOf(const QTreeWidgetItem* item) {
    const long long handle = HandleOfItem(item);
    for (int i = 0; i < m_lstHeaderIndex->count(); ++i) {
        long row = 0;
        long long lineHandle = 0;
        if (store::ParseIndexLine(GetIndexLine(i), &row, nullptr, &lineHandle) &&
            lineHandle == handle) {
            m_lstHeaderIndex->setCurrentRow(i);
            return;
        }
    }
}
