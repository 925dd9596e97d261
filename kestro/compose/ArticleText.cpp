#include "kestro/compose/ArticleText.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/Utf8.h"

namespace compose {
namespace {

// A header line folded at its blanks is kept to this width where its words allow.
constexpr std::size_t kFoldWidth = 78;

std::string Line(std::string_view field, std::string_view value) {
    std::string line(field);
    line += value;
    return line;
}

// A value stays on its header line: a line end in it becomes a blank.
std::string OneLine(std::string value) {
    for (char& c : value) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return value;
}

bool TooLong(std::string_view line) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(kCrLf, start);
        if ((end == std::string_view::npos ? line.size() : end) - start > kMaxHeaderLine)
            return true;
        if (end == std::string_view::npos) return false;
        start = end + kCrLf.size();
    }
}

// Folds a header line before blanks, keeping the field name with the first word of its value.
// Folds already in the line stay where they are; each of its lines is folded on its own, and only
// after a word, so no line of the header is ever left empty or blank (an empty line would end
// the header there).
std::string FoldAtBlanks(std::string_view line) {
    std::string out;
    std::size_t start = 0;
    for (bool bFirst = true;; bFirst = false) {
        const std::size_t end = line.find(kCrLf, start);
        const std::string_view physical =
            line.substr(start, end == std::string_view::npos ? end : end - start);
        // A line that continues the header keeps its leading blank with its first word.
        std::size_t from = 1;
        if (bFirst) {
            const std::size_t colon = physical.find(": ");
            from = colon == std::string_view::npos ? 0 : colon + 2;
        }
        std::size_t next = physical.find(' ', from);
        const std::string_view head = physical.substr(0, next);
        out += head;
        std::size_t width = head.size();
        bool bText = head.find_first_not_of(' ') != std::string_view::npos;
        while (next != std::string_view::npos) {
            const std::size_t after = physical.find(' ', next + 1);
            const std::string_view piece = physical.substr(next, after - next);  // blank first
            const bool bWord = piece.size() > 1;
            if (bWord && bText && width + piece.size() > kFoldWidth) {
                out += kCrLf;
                width = 0;
            }
            out += piece;
            width += piece.size();
            bText = bText || bWord;
            next = after;
        }
        if (end == std::string_view::npos) return out;
        out += kCrLf;
        start = end + kCrLf.size();
    }
}

std::string Fit(std::string line) { return TooLong(line) ? FoldAtBlanks(line) : line; }

// A header line whose value may hold Japanese: encoded as a whole, prefix included; when that is
// too long for one line, the Japanese text (value) as standard folded encoded words.
std::string EncodedLine(std::string_view field, std::string_view value,
                        std::string_view tail = {}) {
    std::string line = CTextConverter::EncodeHeaderWords(Line(field, value) + std::string(tail));
    if (!TooLong(line)) return line;
    return Fit(Line(field, CTextConverter::EncodeFoldedWords(value)) + std::string(tail));
}

// The sender's name as a display name a strict reader takes: Japanese as encoded words of the
// whole name, set apart by blanks (a reader drops the blanks between words, so the name reads as
// typed); plain text as it is, or in double quotes when it holds a character that would end or
// split the name.
std::string DisplayName(const std::string& name, bool bUtf8) {
    if (std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; })) {
        if (bUtf8) return Utf8HeaderValue(name);
        std::string words = CTextConverter::EncodeFoldedWords(name);
        for (std::size_t at; (at = words.find(kCrLf)) != std::string::npos;) words.erase(at, 2);
        return words;
    }
    static constexpr std::string_view kSpecials = "()<>[]:;@\\,.\"";
    if (name.find_first_of(kSpecials) == std::string::npos) return name;
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// Removes every "</BODY>" and "</HTML>", in any case.
void EraseClosingTags(std::string& text) {
    static constexpr std::string_view kTags[] = {"</BODY>", "</HTML>"};
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
        bool erased = false;
        for (std::string_view tag : kTags) {
            if (text.size() - at >= tag.size() &&
                strncasecmp(text.data() + at, tag.data(), tag.size()) == 0) {
                text.erase(at, tag.size());
                erased = true;
                break;
            }
        }
        if (!erased) ++at;
    }
}

}  // namespace

PostTime PostTime::Now() {
    PostTime time;
    time.local = platform::LocalTime();
    time.nTick = platform::GetTickCount();
    return time;
}

std::string DateText(const std::tm& local) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[(local.tm_wday % 7 + 7) % 7], local.tm_mday,
                  kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

std::string MakeBoundary(const PostTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "----=_KESTROPB_0101_0911_%.8x.%.2d%.2d%.2d",
                  static_cast<unsigned>(time.nTick), time.local.tm_sec, time.local.tm_min,
                  time.local.tm_hour);
    return text;
}

std::vector<std::string> HeaderLines(const PostRequest& request, const personal::Environment& env,
                                     const PostTime& time, const std::string& boundary) {
    const bool bUtf8 = request.charset == ArticleCharset::Utf8;
    // What goes in ISO-2022-JP carries only what it can: text that fits stays as it is.
    auto jis = [](const std::string& value) { return JisOnly(OneLine(value)); };
    const std::string address = CTextConverter::EncodeHeaderWords("<" + jis(env.strEmail) + ">");
    const std::string name = bUtf8 ? OneLine(env.strName) : jis(env.strName);
    const std::string sender = DisplayName(name, bUtf8);
    std::vector<std::string> lines;
    lines.push_back(CTextConverter::EncodeHeaderWords(
        request.bHtml ? "Content-Type: multipart/alternative; boundary=\"" + boundary + "\""
                      : "Content-Type: text/plain; charset=\"" +
                            std::string(CharsetName(request.charset)) + "\""));
    lines.push_back("Content-Transfer-Encoding: " +
                    std::string(request.bHtml ? "7bit" : TextEncoding(request.charset)));
    lines.push_back(CTextConverter::EncodeHeaderWords("Date: " + DateText(time.local)));
    lines.push_back(Fit("From: " + sender + (sender.empty() ? "" : " ") + address));
    lines.push_back(Fit(CTextConverter::EncodeHeaderWords("Newsgroups: " + jis(request.strGroup))));
    lines.push_back("MIME-Version: 1.0");
    lines.push_back(Fit(CTextConverter::EncodeHeaderWords("Path: " + jis(request.strServer))));
    lines.push_back(bUtf8 ? Fit("Subject: " + Utf8HeaderValue(OneLine(request.strSubject)))
                          : EncodedLine("Subject: ", jis(request.strSubject)));
    lines.push_back("X-Newsreader: KestroNews2000 1.01.0910");
    if (!request.strReferences.empty())
        lines.push_back(Fit("References: " + OneLine(request.strReferences)));
    if (!request.strMessageId.empty())
        lines.push_back("Message-ID: " + OneLine(request.strMessageId));
    if (!request.strFollowupTo.empty())
        lines.push_back(Fit("Followup-To: " + jis(request.strFollowupTo)));
    if (!request.strCancel.empty())
        lines.push_back("Control: cancel " + OneLine(request.strCancel));
    if (!request.strSupersedes.empty())
        lines.push_back("Supersedes: " + OneLine(request.strSupersedes));
    if (!request.strCancelKey.empty())
        lines.push_back("Cancel-Key: " + OneLine(request.strCancelKey));
    if (!request.strCancelLock.empty())
        lines.push_back("Cancel-Lock: " + OneLine(request.strCancelLock));
    return lines;
}

std::vector<std::string> PartHeaderLines(const std::string& boundary, bool bHtml,
                                         ArticleCharset charset) {
    return {"--" + boundary, bHtml ? "Content-Type: text/html; " : "Content-Type: text/plain; ",
            "\tcharset=\"" + std::string(CharsetName(charset)) + "\"",
            "Content-Transfer-Encoding: " + std::string(TextEncoding(charset)), ""};
}

void AppendArticleLine(std::string& out, std::string_view line, std::string_view lineEnd,
                       bool bHtmlPart, ArticleCharset charset) {
    auto put = [&](std::string_view sent, std::string_view end) {
        if (!sent.empty() && sent.front() == '.') out += '.';
        out += sent;
        out += end;
    };
    std::string text(line);
    // Taken out of the Shift-JIS text: there "<" is never the second byte of a character.
    if (bHtmlPart) EraseClosingTags(text);
    if (charset == ArticleCharset::Utf8) {
        // The text before the CR LF of lineEnd belongs to the line.
        if (lineEnd.size() >= kCrLf.size() && lineEnd.substr(lineEnd.size() - 2) == kCrLf) {
            text += lineEnd.substr(0, lineEnd.size() - 2);
            lineEnd = kCrLf;
        }
        for (const std::string& qp : QuotedPrintableLines(textcodec::SjisToUtf8(text)))
            put(qp, lineEnd);
        return;
    }
    put(CTextConverter::SjisToJis(JisOnly(text)), lineEnd);
}

}  // namespace compose
