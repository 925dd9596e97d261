#pragma once
// Japanese articles as old and badly configured posters send them: no MIME header at all, or a
// charset the bytes do not match (EUC-JP, Shift_JIS and UTF-8 written raw, ISO-2022-JP escapes
// without MIME), the Subject and From raw in the same charset. Python writes them and decodes
// subject, sender and body with the charset they were really written in: what the programs
// must show.
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PythonOracle.h"

namespace test_support {

inline constexpr const char* kUnlabeledArticleScript = R"PY(
import sys
texts = {
 "one":   "あ",
 "kana":  "テスト",
 "hira":  "こんにちは、おげんきですか",
 "mixed": "Re: [fj.test] 2024年の予定 (draft v2) について",
 "symbol": "【告知】会議室：３階、１０時から",
 "kanji": "新しい記事を読む前に設定を確認",
 "long":  "\n".join(["日本語の文章です。ニュースグループへの投稿をテストしています。"
                     "漢字、ひらがな、カタカナ、ＡＢＣ、123 と abc を混ぜた行 %d。" % n
                     for n in range(60)]),
 "half":  "ﾃｽﾄﾒｯｾｰｼﾞ ﾊﾝｶｸｶﾅ です",
 "halfonly": "ﾊﾝｶｸ ｶﾀｶﾅ ﾃｽﾄ",
}
sender = "山田太郎 <yamada@example.jp>"
# (text, charset written, label: None for no MIME header at all)
cases = []
for t in ["one", "kana", "hira", "mixed", "symbol", "kanji", "long"]:
    cases.append((t, "iso-2022-jp", None))
for t in ["one", "kana", "hira", "mixed", "symbol", "kanji", "long", "half"]:
    for label in [None, "ISO-8859-1", "us-ascii", "ISO-2022-JP", "UTF-8"]:
        if t in ("one",) and label == "ISO-8859-1":
            continue  # one character alone is not clearly Japanese under a catch-all label
        cases.append((t, "euc-jp", label))
for t in ["one", "kana", "hira", "mixed", "symbol", "kanji", "long", "half", "halfonly"]:
    for label in [None, "iso-8859-1", "US-ASCII", "iso-2022-jp", "utf-8", "EUC-JP"]:
        if t in ("one", "halfonly") and label in ("iso-8859-1", "EUC-JP"):
            continue  # not clearly Japanese under a catch-all label; valid EUC-JP
        cases.append((t, "shift_jis", label))
for t in ["one", "kana", "hira", "mixed", "symbol", "kanji", "long", "half", "halfonly"]:
    for label in [None, "ISO-8859-1", "US-ASCII", "ISO-2022-JP", "EUC-JP"]:
        cases.append((t, "utf-8", label))
n = 0
for t, charset, label in cases:
    text = texts[t]
    n += 1
    name = "%s-%s-%s" % (t, charset, label or "none")
    subject = text.split("\n")[0][:40]
    head = ("From: %s\r\nNewsgroups: {GROUP}\r\nSubject: %s\r\nMessage-ID: <%s.%d@guess.test>\r\n"
            % (sender, subject, "{TAG}", n))
    if label:
        head += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=%s\r\n" % label
        head += "Content-Transfer-Encoding: %s\r\n" % ("7bit" if charset == "iso-2022-jp" else "8bit")
    body = text + "\n" + "abc\n" + text + "\n"
    raw = head.encode(charset) + b"\r\n" + body.replace("\n", "\r\n").encode(charset)
    print(name, raw.hex(), subject.encode().hex(), sender.encode().hex(), body.encode().hex())
# Under a catch-all label what is not clearly Japanese stays what the label says.
for label, text in [("ISO-8859-1", "café ±5°C déjà"), ("iso-8859-1", "Preis: 10 £ ±2")]:
    n += 1
    head = ("From: a@example.com\r\nNewsgroups: {GROUP}\r\nSubject: latin\r\n"
            "Message-ID: <%s.%d@guess.test>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=%s\r\nContent-Transfer-Encoding: 8bit\r\n"
            % ("{TAG}", n, label))
    body = text + "\n"
    raw = head.encode("ascii") + b"\r\n" + body.replace("\n", "\r\n").encode("latin-1")
    print("latin-" + label, raw.hex(), "latin".encode().hex(), "a@example.com".encode().hex(),
          body.encode().hex())
)PY";

struct UnlabeledArticle {
    // The article's text carries "{GROUP}" and "{TAG}" for the test to fill in (a test's group and
    // a tag that keeps its message ids apart from earlier runs).
    std::string name, article, subject, from, body;  // the last three in UTF-8
};

inline std::vector<UnlabeledArticle> PythonUnlabeledArticles() {
    const auto printed = test_support::RunPython(kUnlabeledArticleScript);
    std::vector<UnlabeledArticle> cases;
    if (!printed) return cases;
    std::istringstream in(*printed);
    UnlabeledArticle c;
    std::string article, subject, from, body;
    while (in >> c.name >> article >> subject >> from >> body) {
        c.article = FromHex(article);
        c.subject = FromHex(subject);
        c.from = FromHex(from);
        c.body = FromHex(body);
        cases.push_back(c);
    }
    return cases;
}

// The article with its placeholders filled in.
inline std::string FillArticle(std::string article, const std::string& group,
                               const std::string& tag) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{GROUP}", group},
                                     std::pair<std::string, std::string>{"{TAG}", tag}}) {
        for (std::size_t at; (at = article.find(key)) != std::string::npos;)
            article.replace(at, key.size(), value);
    }
    return article;
}

}  // namespace test_support
