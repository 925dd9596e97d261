/*
 * Saves the selected article's cached copy as a message file. Nothing happens without an id or
 * while the host is busy or closing, and an article not yet cached gets a message instead.
 * Otherwise a non-native save dialog offers a name made from the message id in the home folder,
 * with .eml as the default suffix. The chosen path is written by WriteMessageFile, and the result
 * is reported.
 */
#include "kestro/app/SaveArticleHandler.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

#include "kestro/mime/MessageFile.h"
#include "kestro/store/GroupFiles.h"
#include "platform/qt/FileDialogs.h"

namespace kestro {

void CSaveArticleHandler::OnSaveArticle(const std::string& messageId) {
    if (messageId.empty() || m_host.IsBusy() || m_host.IsClosing()) return;
    const std::filesystem::path cache = m_host.CurrentGroupFiles().CacheFile(messageId);
    if (cache.empty() || !store::IsArticleCached(cache)) {
        m_host.ShowMessageBox(
            QStringLiteral("この記事はまだ取得されていません。記事を開いてから保存してください"));
        return;
    }
    // The name offered is the message id made one safe file name, in the home folder.
    const QString offered =
        QDir::home().filePath(QFile::decodeName(QByteArray::fromStdString(MessageFileName(messageId))));
    QFileDialog dialog(m_host.MessageParent(), QStringLiteral("記事を保存"), offered);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(
        {QStringLiteral("メッセージ ファイル (*.eml)"), QStringLiteral("すべてのファイル (*)")});
    dialog.setDefaultSuffix(QStringLiteral("eml"));
    const QString target = platform::qt::ChooseFiles(dialog).value(0);
    // A cancelled dialog gives no first entry, so value(0) is empty and nothing is written.
    if (target.isEmpty()) return;
    if (WriteMessageFile(cache, QFile::encodeName(target).toStdString()))
        m_host.ShowStatusText(QStringLiteral("記事を保存しました"));
    else
        m_host.ShowMessageBox(QStringLiteral("記事を保存できませんでした"));
}

}  // namespace kestro
