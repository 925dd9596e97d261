#pragma once
// The article as it goes out: its header lines, the date and the boundary of the moment of the
// post, the lines that open each part of an HTML alternative, and the line rule of its body (the
// charset, the dot, the line end). ArticlePost.h sends it.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/compose/ArticleCharset.h"
#include "kestro/personal/Environment.h"

namespace compose {

inline constexpr std::string_view kCrLf = "\r\n";

struct PostRequest {
    std::string strServer;               // the server host (edit 1013)
    std::string strGroup;                // the newsgroup (edit 1014)
    std::string strSubject;              // as typed
    std::string strReferences;           // the references buffer; empty for a new article
    std::string strBody;                 // as typed, CR LF line ends; HTML source in HTML mode
    bool bHtml = false;                  // "ＨＴＭＬヘッダーで送信"
    std::filesystem::path settingsPath;  // kestro.ini
    // ISO-2022-JP, or UTF-8 when the user chose to keep characters ISO-2022-JP lacks.
    ArticleCharset charset = ArticleCharset::Iso2022Jp;

    // The lines after the described ones. strMessageId: "<...>", made by CArticlePost::Run when
    // empty (a dialog keeps the one of its first try, so that a second try of a post that went
    // out is refused as a duplicate).
    std::string strMessageId;
    std::string strFollowupTo;    // "Followup-To: " when not empty
    std::string strCancel;        // a cancel: the Message-ID withdrawn ("Control: cancel ...")
    std::string strSupersedes;    // a replacement: the Message-ID replaced ("Supersedes: ...")
    std::string strTargetFrom;    // the address of the From line of the article withdrawn/replaced
    // Set by CArticlePost::Run from the user's secret (empty when there is none).
    std::string strCancelLock;    // "sha256:..." of this post
    std::string strCancelKey;     // "sha256:..." of the article withdrawn or replaced
};

// The moment of the post: the local time (with its zone offset) and the tick count.
struct PostTime {
    std::tm local{};
    std::uint32_t nTick = 0;
    static PostTime Now();
};

// "Wed, 16 Dec 2026 21:05:09 +0900": English names whatever the locale, the zone's own offset.
std::string DateText(const std::tm& local);
// "----=_KESTROPB_0101_0911_" tick (8 hex digits) "." seconds minutes hours.
std::string MakeBoundary(const PostTime& time);

// The header lines in the order they are sent (the described ones, then Message-ID, Followup-To,
// Control or Supersedes, Cancel-Key and Cancel-Lock, each when the request has it), encoded, without line ends. A line that would be
// longer than a server takes (kMaxHeaderLine) is folded: Japanese as standard encoded words, other
// text at its blanks; the folds are CR LF and a blank inside the line. In ISO-2022-JP a character
// it cannot carry goes as the geta mark; in UTF-8 the name and the subject are UTF-8 encoded
// words. The From line is "From: ", the name as a display name (encoded words set apart by blanks,
// or plain text, quoted when it must be), a blank and the address in angle brackets.
std::vector<std::string> HeaderLines(const PostRequest& request, const personal::Environment& env,
                                     const PostTime& time, const std::string& boundary);
inline constexpr std::size_t kMaxHeaderLine = 998;

// The five lines that open a part of the alternative.
std::vector<std::string> PartHeaderLines(const std::string& boundary, bool bHtml,
                                         ArticleCharset charset = ArticleCharset::Iso2022Jp);

// One Shift-JIS line of a body or signature file as it goes out: in ISO-2022-JP (a character it
// cannot carry as the geta mark), with a dot in front when it begins with one, and lineEnd
// (CR LF, with text before it that ends the line, such as "<BR>"). bHtmlPart removes "</BODY>"
// and "</HTML>" in any case first. In UTF-8 the line and the text of lineEnd go in
// quoted-printable, as one or more lines, each by the same dot rule.
void AppendArticleLine(std::string& out, std::string_view line, std::string_view lineEnd,
                       bool bHtmlPart = false, ArticleCharset charset = ArticleCharset::Iso2022Jp);

}  // namespace compose
