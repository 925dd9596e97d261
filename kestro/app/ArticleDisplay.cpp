// Opening an article chosen in the header tree: its row, the article cache, the part files, the
// part shown in the HTML view, and the read mark.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <system_error>

#include "kestro/app/AppSettings.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/app/MessageIdHandler.h"
#include "kestro/mime/ArticleSplitter.h"
#include "kestro/mime/AttachmentSave.h"
#include "kestro/nntp/ArticleCache.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/Paths.h"
#include "platform/qt/FileDialogs.h"

using namespace kestro;

QString CKestroDlg::ArticleNotFetchedText() { return QStringLiteral("記事を取得できませんでした"); }

namespace {

QString ArticleMissingText() { return QStringLiteral("サーバーにこの記事はありません"); }
QString ArticleStoppedText() { return QStringLiteral("記事の取得を中止しました"); }

}  // namespace

namespace {

// An attachment entry keeps the article it belongs to and the name to offer when it is saved.
constexpr int kArticleRole = Qt::UserRole + 10;
constexpr int kSaveNameRole = Qt::UserRole + 11;

}  // namespace

bool CKestroDlg::SplitArticle(const std::filesystem::path& article) {
    // Quiet while it fills: an attachment chosen by the list itself would offer to be saved.
    const QSignalBlocker quiet(m_lstParts);
    m_lstParts->clear();
    std::vector<PartEntry> entries;
    CArticleSplitter splitter(platform::PartFolder());
    const bool bText = splitter.SplitArticle(article, entries);
    QListWidgetItem* shown = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* item = new QListWidgetItem(FromSjis(entries[i].strText));
        item->setData(kPartDataRole, entries[i].nData);
        if (entries[i].nData == kAttachmentPartData) {
            item->setData(kArticleRole, QByteArray::fromStdString(article.native()));
            item->setData(kSaveNameRole, FromSjis(entries[i].strFileName));
        }
        m_lstParts->addItem(item);  // the list is sorted: the entry takes its place by its text
        if (int(i) == splitter.ShownEntry()) shown = item;
    }
    if (shown) m_lstParts->setCurrentItem(shown);
    return bText;
}

void CKestroDlg::ShowSelectedPart() {
    const QListWidgetItem* item = m_lstParts->currentItem();
    if (!item) return;
    const int data = item->data(kPartDataRole).toInt();
    if (data != kAttachmentPartData) {
        m_pHtmlView->NavigatePath(CArticleSplitter::PartFilePath(platform::PartFolder(),
                                                                 item->text().toStdString(), data));
        return;
    }
    // An attachment is only ever saved, to the file the user names; its own name (one safe
    // component) is only offered, in the home folder.
    const std::filesystem::path article = item->data(kArticleRole).toByteArray().toStdString();
    const int number = CArticleSplitter::PartNumber(item->text().toStdString());
    const QString offered = QDir::home().filePath(item->data(kSaveNameRole).toString());
    QFileDialog dialog(this, QStringLiteral("名前を付けて保存"), offered);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QString target = platform::qt::ChooseFiles(dialog).value(0);
    if (target.isEmpty()) return;
    if (!SaveAttachment(article, number, QFile::encodeName(target).toStdString()))
        ShowMessage(this, QStringLiteral("添付ファイルを保存できませんでした"));
}

void CKestroDlg::OnHeaderSelChanged(long long current) {
    if (m_bTreeBusy) return;
    m_edtText->clear();
    // "No unread article" is told until the next move.
    if (m_stcStatus->text() == NoUnreadText()) m_stcStatus->clear();
    if (!current || m_bShowing) return;
    m_bShowing = 1;
    // The download pumps events: a group chosen meanwhile waits until the article is shown, and
    // the entry is found again by its handle, since a rebuild of the tree ends it.
    const CBusyScope busy(*this);
    const long long handle = current;

    const store::GroupFiles files = CurrentGroupFiles();
    std::error_code ec;
    std::filesystem::current_path(files.Folder(), ec);

    // The labels from the root down to the article; the nearest 20 to the root are kept.
    std::vector<std::string> labels;
    for (long long it = current; it; it = Headers().ParentOf(it))
        labels.insert(labels.begin(), Headers().Label(it));
    for (std::size_t i = 0; i < m_strThread.size(); ++i)
        m_strThread[i] = i < labels.size() && i < 20 ? labels[i] : std::string();
    Headers().SelectIndexLineOf(current);

    const std::string label = Headers().Label(current);
    const std::size_t blank = label.find(' ');
    const std::string number = blank != std::string::npos ? label.substr(0, blank) : std::string();
    const std::string messageId = store::MessageIdOfNumber(files, number);
    const std::filesystem::path cache = files.CacheFile(messageId);

    bool bShow = !cache.empty();
    // An id that names no article (cut by an older update, or none at all) cannot be fetched.
    if (!bShow && !m_bClosing) m_stcStatus->setText(ArticleNotFetchedText());
    if (bShow && !store::IsArticleCached(cache)) {
        // The download can be stopped ("中止", Escape) as the other long operations can. An
        // article that did not arrive whole stays unread, bold and uncached, and the status line
        // says why.
        const CStopScope stoppable(*this);
        std::string message;
        const nntp::CacheResult result = nntp::EnsureArticleCached(
            files, messageId, number, message, kestro::Utf8Decoding(m_strIniPath), [this] {
                PumpMessages();
                // Another group chosen meanwhile is opened at once, not after the download.
                return !IsStopping() && !m_bGroupPending;
            });
        bShow = result == nntp::CacheResult::Fetched || result == nntp::CacheResult::Cached;
        QString status;
        switch (result) {
        case nntp::CacheResult::NotConnected:
            if (!message.empty() && !m_bClosing) ShowMessage(this, FromSjis(message));
            if (message.empty()) status = ArticleNotFetchedText();
            break;
        case nntp::CacheResult::ConnectionLost:
            status = ArticleNotFetchedText();
            break;
        case nntp::CacheResult::Unavailable:
            status = ArticleMissingText();
            break;
        case nntp::CacheResult::Stopped:
            status = ArticleStoppedText();
            break;
        case nntp::CacheResult::Fetched:
            if (!m_bClosing) Headers().ShowCached(handle);
            break;
        case nntp::CacheResult::Cached:
            break;
        }
        if (!status.isEmpty() && !m_bClosing) m_stcStatus->setText(status);
    }

    // The tree may have been rebuilt or the window closed while the article was downloaded.
    current = m_bClosing || !Headers().HasHandle(handle) ? 0 : handle;
    if (bShow && current) {
        SplitArticle(cache);  // selects the part to show
        ShowSelectedPart();
        Headers().ShowRead(current, true);
        store::MarkRead(files.HeaderMdb(), number);
        ShowUnreadCount(files.Host(), files.Group());
    }

    if (!m_bClosing) UpdateCommandButtons();
    m_bShowing = 0;
}

void CKestroDlg::OnOpenMessageId() {
    if (m_nBusy > 0 || m_bClosing) return;
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("Message-ID を開く"),
                                               QStringLiteral("Message-ID:"), QLineEdit::Normal,
                                               QString(), &ok);
    if (ok) ShowMessageIdArticle(text);
}

void CKestroDlg::ShowMessageIdArticle(const QString& text) {
    const std::filesystem::path cache = m_pMessageId->Open(text);
    if (cache.empty() || m_bClosing) return;
    std::error_code ec;
    std::filesystem::current_path(CurrentGroupFiles().Folder(), ec);
    SplitArticle(cache);
    ShowSelectedPart();
    UpdateCommandButtons();
}

void CKestroDlg::OnOpenParent() {
    const long long current = Headers().CurrentHandle();
    if (current == 0 || m_nBusy > 0 || m_bClosing) return;
    const std::string label = Headers().Label(current);
    const std::string number = label.substr(0, label.find(' '));
    const store::GroupFiles files = CurrentGroupFiles();
    const char* ref = FindReference(files.WorkDir(), files.Host(), files.Group(), number);
    if (!ref) {
        m_stcStatus->setText(QStringLiteral("親記事はありません"));
        return;
    }
    ShowMessageIdArticle(QString::fromLatin1(ref));
}
