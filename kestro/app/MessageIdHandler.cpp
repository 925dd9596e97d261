/*
 * Opens an article of the current server from a typed message id. Open does nothing while the host
 * is busy or closing, or when the group has no server. It normalises the id and shows ProblemText
 * for a refused one. It then fetches the article into the group's cache under busy and stop
 * scopes, handing the host's event pump to the fetch. A fetched or already cached article yields
 * its cache file; every other outcome yields an empty path, with the status line or a message box
 * saying why.
 */
#include "kestro/app/MessageIdHandler.h"

#include "kestro/app/AppSettings.h"
#include "kestro/nntp/ArticleCache.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/widgets/QtText.h"

namespace kestro {

QString CMessageIdHandler::ProblemText(nntp::MessageIdProblem problem) {
    switch (problem) {
    case nntp::MessageIdProblem::Empty:
        return QStringLiteral("Message-ID を入力してください。");
    case nntp::MessageIdProblem::Blank:
        return QStringLiteral("Message-ID に空白や改行は使えません。");
    case nntp::MessageIdProblem::NoAt:
        return QStringLiteral("Message-ID は <...@...> の形で入力してください。");
    case nntp::MessageIdProblem::TooLong:
        return QStringLiteral("Message-ID が長すぎます (250 バイトまで)。");
    case nntp::MessageIdProblem::None:
        break;
    }
    // None has no text, so an id that passed gets the empty QString from here.
    return {};
}

std::filesystem::path CMessageIdHandler::Open(const QString& text) {
    const store::GroupFiles& files = m_host.CurrentGroupFiles();
    // These cases return an empty path without any message.
    if (m_host.IsBusy() || m_host.IsClosing() || files.Host().empty()) return {};
    std::string id;
    const nntp::MessageIdProblem problem = nntp::NormalizeMessageId(text.toStdString(), id);
    if (problem != nntp::MessageIdProblem::None) {
        m_host.ShowMessageBox(ProblemText(problem));
        return {};
    }
    // A group never updated has no folder yet for its cache.
    if (!files.MakeFolder()) {
        m_host.ShowStatusText(QStringLiteral("記事を取得できませんでした"));
        return {};
    }
    const CBusyScope busy(m_host);
    const CStopScope stoppable(m_host);
    std::string message;
    const nntp::CacheResult result = nntp::EnsureArticleCachedById(
        files, id, message, Utf8Decoding(m_host.SettingsPath()), [this] {
            return m_host.PumpEvents();
        });
    switch (result) {
    case nntp::CacheResult::Fetched:
    case nntp::CacheResult::Cached:
        return files.CacheFile(id);
    case nntp::CacheResult::NotConnected:
        // The server's text is Shift-JIS, hence FromSjis; it is shown only when there is one and
        // the window is not closing, otherwise the status line gets the general failure.
        if (!message.empty() && !m_host.IsClosing()) m_host.ShowMessageBox(FromSjis(message));
        else m_host.ShowStatusText(QStringLiteral("記事を取得できませんでした"));
        break;
    case nntp::CacheResult::ConnectionLost:
        m_host.ShowStatusText(QStringLiteral("記事を取得できませんでした"));
        break;
    case nntp::CacheResult::Unavailable:
        m_host.ShowStatusText(QStringLiteral("サーバーにこの記事はありません"));
        break;
    case nntp::CacheResult::Stopped:
        m_host.ShowStatusText(QStringLiteral("記事の取得を中止しました"));
        break;
    }
    return {};
}

}  // namespace kestro
