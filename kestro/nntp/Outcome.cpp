/*
 * Turns how an action ended into the Shift-JIS text the window shows, built from fixed message
 * pieces. The cases are a refused GROUP during a header update, a lost or stopped header update or
 * sync with its stored count, a lost article download, and a post whose connection was lost. A
 * non-empty reason is added on a line of its own to all of these except the lost download. Every
 * other pairing of action and outcome yields an empty string.
 */
#include "kestro/nntp/Outcome.h"

#include "kestro/nntp/NntpConnection.h"

namespace nntp {

namespace {

// サーバーとの接続が切れたため、ヘッダーの更新を途中で終了しました。
constexpr const char kUpdateLost[] =
    "\x83T\x81[\x83o\x81[\x82\xc6\x82\xcc\x90\xda\x91\xb1\x82\xaa\x90\xd8\x82\xea\x82\xbd\x82\xbd"
    "\x82\xdf\x81"
    "A\x83w\x83"
    "b\x83_\x81[\x82\xcc\x8dX\x90V\x82\xf0\x93r\x92\x86\x82\xc5\x8fI"
    "\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";
// ヘッダーの更新を中止しました。
constexpr const char kUpdateStopped[] =
    "\x83w\x83"
    "b\x83_\x81[\x82\xcc\x8dX\x90V\x82\xf0\x92\x86\x8e~\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
    "\x81"
    "B";
// サーバーとの接続が切れたため、同期を途中で終了しました。
constexpr const char kSyncLost[] =
    "\x83T\x81[\x83o\x81[\x82\xc6\x82\xcc\x90\xda\x91\xb1\x82\xaa\x90\xd8\x82\xea\x82\xbd\x82\xbd"
    "\x82\xdf\x81"
    "A\x93\xaf\x8a\xfa\x82\xf0\x93r\x92\x86\x82\xc5\x8fI\x97\xb9\x82\xb5\x82\xdc\x82"
    "\xb5\x82\xbd\x81"
    "B";
// ニュースグループを選択できなかったため、ヘッダーを更新できませんでした。
constexpr const char kUpdateGroupRefused[] =
    "\x83j\x83\x85\x81\x5b\x83X\x83O\x83\x8b\x81\x5b\x83v\x82\xf0\x91I\x91\xf0\x82\xc5\x82\xab\x82"
    "\xc8\x82\xa9\x82\xc1\x82\xbd\x82\xbd\x82\xdf\x81"
    "A\x83w\x83"
    "b\x83\x5f\x81\x5b\x82\xf0\x8dX\x90V\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82"
    "\xbd\x81"
    "B";
// 同期を中止しました。
constexpr const char kSyncStopped[] =
    "\x93\xaf\x8a\xfa\x82\xf0\x92\x86\x8e~\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";
// 保存したヘッダー : / 保存した記事 : / 件
constexpr const char kStoredHeaders[] =
    "\x95\xdb\x91\xb6\x82\xb5\x82\xbd\x83w\x83"
    "b\x83_\x81[ : ";
constexpr const char kStoredArticles[] = "\x95\xdb\x91\xb6\x82\xb5\x82\xbd\x8bL\x8e\x96 : ";
constexpr const char kCount[] = " \x8c\x8f";
// 記事を取得できませんでした
constexpr const char kArticleNotFetched[] =
    "\x8bL\x8e\x96\x82\xf0\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
    "\x82\xbd";
// 記事を送った後でサーバーとの接続が切れました。記事は投稿されている可能性があります。もう一度投稿
// する前に、ニュースグループに届いているか確かめてください。
constexpr const char kMaybePosted[] =
    "\x8bL\x8e\x96\x82\xf0\x91\x97\x82\xc1\x82\xbd\x8c\xe3\x82\xc5\x83T\x81[\x83o\x81["
    "\x82\xc6\x82\xcc\x90\xda\x91\xb1\x82\xaa\x90\xd8\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81"
    "B\x8bL\x8e\x96\x82\xcd\x93\x8a\x8d"
    "e\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x89\xc2\x94\x5c\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82"
    "\xdc\x82\xb7\x81"
    "B\x82\xe0\x82\xa4\x88\xea\x93x\x93\x8a\x8d"
    "e\x82\xb7\x82\xe9\x91O\x82\xc9\x81"
    "A\x83j\x83\x85\x81[\x83X\x83O\x83\x8b\x81["
    "\x83v\x82\xc9\x93\xcd\x82\xa2\x82\xc4\x82\xa2\x82\xe9\x82\xa9\x8am\x82\xa9\x82\xdf\x82\xc4\x82"
    "\xad\x82\xbe\x82\xb3\x82\xa2\x81"
    "B";

// An empty reason adds nothing, so the message never ends in a bare newline.
std::string WithReason(std::string text, const std::string& reason) {
    if (!reason.empty()) text += "\n" + reason;
    return text;
}

}  // namespace

std::string OutcomeText(NntpAction action, Outcome outcome, long stored,
                        const std::string& reason) {
    // "同期" runs "更新" first, which has told a refused group already.
    if (outcome == Outcome::GroupRefused && action == NntpAction::HeaderUpdate)
        return WithReason(kUpdateGroupRefused, reason);
    // From here on, only ConnectionLost and Stopped get text; Completed, NotConnected and a
    // GroupRefused outside HeaderUpdate return empty.
    const bool lost = outcome == Outcome::ConnectionLost;
    if (!lost && outcome != Outcome::Stopped) return {};
    switch (action) {
    case NntpAction::HeaderUpdate:
        // The count sits between the stored label and kCount: for stored 42, the message is the
        // chosen text, then kStoredHeaders, "42", kCount, then the reason.
        return WithReason(std::string(lost ? kUpdateLost : kUpdateStopped) + kStoredHeaders +
                              std::to_string(stored) + kCount,
                          reason);
    case NntpAction::Synchronise:
        return WithReason(std::string(lost ? kSyncLost : kSyncStopped) + kStoredArticles +
                              std::to_string(stored) + kCount,
                          reason);
    case NntpAction::ArticleDisplay:
        // A lost download gets its text without the reason; a stopped one gets none.
        return lost ? kArticleNotFetched : std::string();
    case NntpAction::Posting:
        // Only a lost post gets text (kMaybePosted plus the reason); stopping a post yields
        // nothing.
        return lost ? WithReason(kMaybePosted, reason) : std::string();
    // ServerSearch has no cut-short text and falls to the empty return.
    case NntpAction::ServerSearch:
        break;
    }
    return {};
}

}  // namespace nntp
