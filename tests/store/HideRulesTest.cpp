// The hide rules without widgets: the file format, the matching of each field by a text and an
// expression, case, scope and thread, and the marks they leave in a group's header table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/store/HideMarking.h"
#include "kestro/store/HideRules.h"
#include "tests/support/TempFolder.h"
#include "textcodec/Utf8.h"

namespace {

std::string Sjis(const char* utf8) { return textcodec::Utf8ToSjis(utf8); }

store::HideRule ParseOk(const std::string& line) {
    store::HideRule rule;
    std::string reason;
    EXPECT_TRUE(store::ParseHideRule(line, rule, reason)) << line << ": " << reason;
    return rule;
}

// One article against one rule line, in group kestro.test.plain on server localhost.
struct MatchCase {
    const char* rule;  // UTF-8, made Shift-JIS
    const char* from;
    const char* subject;
    const char* messageId;
    const char* references;
    std::vector<std::string> lines;  // header lines not stored
    const char* mark;                // expected mark
};

const MatchCase kMatchCases[] = {
    // Each stored field, by a text.
    {"* From contains - spam@", "spam@example.com", "hello", "<1@x>", "", {}, "RULE"},
    {"* Subject contains - 広告", "a@b", "【広告】安い", "<1@x>", "", {}, "RULE"},
    {"* Message-ID contains - @spam.example", "a@b", "s", "<1@spam.example>", "", {}, "RULE"},
    {"* References contains - <p@x>", "a@b", "s", "<2@x>", "<p@x>", {}, "RULE"},
    {"* Subject contains - nothing", "a@b", "something else", "<1@x>", "", {}, ""},
    // The header name does not care about case; another field is not looked at.
    {"* subject contains - hello", "a@b", "hello", "<1@x>", "", {}, "RULE"},
    {"* From contains - hello", "a@b", "hello", "<1@x>", "", {}, ""},
    // Case.
    {"* Subject contains - SALE", "a@b", "big sale", "<1@x>", "", {}, ""},
    {"* Subject contains i SALE", "a@b", "big sale", "<1@x>", "", {}, "RULE"},
    // Expressions.
    {"* From regex - ^spam.*@example\\.com$", "spam1@example.com", "s", "<1@x>", "", {}, "RULE"},
    {"* From regex - ^spam.*@example\\.com$", "xspam@example.com", "s", "<1@x>", "", {}, ""},
    {"* Subject regex - ^Re: +FOO", "a@b", "re: foo", "<1@x>", "", {}, ""},
    {"* Subject regex i ^Re: +FOO", "a@b", "re:   foo", "<1@x>", "", {}, "RULE"},
    // "^" anchors at the start only; an alternation may still match anywhere.
    {"* Subject regex - ^bar", "a@b", "xbar", "<1@x>", "", {}, ""},
    {"* Subject regex - ^foo|bar", "a@b", "xbar", "<1@x>", "", {}, "RULE"},
    // A Shift-JIS pattern whose second byte is a backslash ("表" is 95 5C) is matched as the
    // character, not as an escape.
    {"* Subject regex - 表示", "a@b", "表示テスト", "<1@x>", "", {}, "RULE"},
    {"* Subject regex - ^.{2}テスト$", "a@b", "表示テスト", "<1@x>", "", {}, "RULE"},
    // A text never matches from the second byte of a double-byte character.
    {"* Subject contains - \\", "a@b", "表", "<1@x>", "", {}, ""},
    // Case counts for ASCII letters only, in expressions as in texts; escapes and class names
    // keep their case.
    {"* Subject regex i ＳＰＡＭ", "a@b", "ｓｐａｍ", "<1@x>", "", {}, ""},
    {"* Subject regex i a\\Wb", "a@b", "A-B", "<1@x>", "", {}, "RULE"},
    {"* Subject regex i a\\Wb", "a@b", "AxB", "<1@x>", "", {}, ""},
    {"* Subject regex i ^(?:RE: )+X\\d", "a@b", "re: Re: x1", "<1@x>", "", {}, "RULE"},
    {"* Subject regex i ^\\p{Han}+$", "a@b", "漢字", "<1@x>", "", {}, "RULE"},
    // "\uXXXX" as in ECMAScript.
    {"* Subject regex - ^\\u3042", "a@b", "あいう", "<1@x>", "", {}, "RULE"},
    // Expressions that take a backtracking matcher exponential time decide as they should.
    {"* Subject regex - (.*a){3}b", "a@b", "xaxaxab", "<1@x>", "", {}, "RULE"},
    {"* Subject regex - (.*a){3}b", "a@b", "xaxab", "<1@x>", "", {}, ""},
    // Any other header line of the article.
    {"* X-Newsreader contains - BadReader",
     "a@b",
     "s",
     "<1@x>",
     "",
     {"X-Newsreader: BadReader 1.0"},
     "RULE X-Newsreader"},
    {"* x-newsreader regex it ^bad",
     "a@b",
     "s",
     "<1@x>",
     "",
     {"X-Newsreader: BadReader"},
     "ROOT x-newsreader"},
    {"* X-Newsreader contains - BadReader", "a@b", "s", "<1@x>", "", {"X-Other: BadReader"}, ""},
    // Thread rules mark the root.
    {"* Subject contains t troll", "a@b", "troll here", "<1@x>", "", {}, "ROOT"},
    // Scope.
    {"group:kestro.test.plain Subject contains - x", "a@b", "x", "<1@x>", "", {}, "RULE"},
    {"group:kestro.test.other Subject contains - x", "a@b", "x", "<1@x>", "", {}, ""},
    {"server:LOCALHOST Subject contains - x", "a@b", "x", "<1@x>", "", {}, "RULE"},
    {"server:news.example.com Subject contains - x", "a@b", "x", "<1@x>", "", {}, ""},
};

TEST(HideRules, MatchTable) {
    for (const MatchCase& c : kMatchCases) {
        const store::HideRule rule = ParseOk(Sjis(c.rule));
        const store::CHideRuleSet rules({rule}, "localhost", "kestro.test.plain");
        const std::string from = Sjis(c.from), sub = Sjis(c.subject);
        std::vector<std::string> lines;
        for (const std::string& l : c.lines) lines.push_back(Sjis(l.c_str()));
        const std::string mark = store::HideMarkOf(
            rules, {from, sub, c.messageId, c.references, c.lines.empty() ? nullptr : &lines});
        EXPECT_EQ(mark, c.mark) << c.rule << " / " << c.subject;
    }
}

TEST(HideRules, FormatReadsBack) {
    for (const char* line : {"* Subject contains - 広告 を含む", "server:h From regex it ^a.*b$",
                             "group:kestro.test X-Foo contains i  two blanks"}) {
        const store::HideRule rule = ParseOk(Sjis(line));
        EXPECT_EQ(store::FormatHideRule(rule), Sjis(line));
        EXPECT_EQ(ParseOk(store::FormatHideRule(rule)), rule);
    }
    const store::HideRule rule = ParseOk("* Subject contains - a b ");
    EXPECT_EQ(rule.pattern, "a b ");  // the rest of the line, blanks and all
}

// Lines that are no rule: comments and empty lines quietly, the others with their reason.
TEST(HideRules, BadLinesAreRefusedWithReason) {
    const struct {
        const char* line;
        const char* reasonStart;  // UTF-8; empty: quietly no rule
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"# * Subject contains - x", ""},
        {"* Subject contains", "欄が足りません"},
        {"everywhere Subject contains - x", "範囲は"},
        {"server: Subject contains - x", "範囲は"},
        {"* Subject like - x", "方式は"},
        {"* Subject contains x y", "フラグは"},
        {"* Subject contains - ", "文字列が空です"},
        {"* Subject: contains - x", "ヘッダー名が正しくありません"},
        {"* Subject regex - (unclosed", "正規表現が正しくありません"},
        {"* Subject regex - a{2,1}", "正規表現が正しくありません"},
        {"* Subject regex - (a)\\1", "正規表現が正しくありません (後方参照は使えません): \\1"},
        {"* Subject regex - x(?=y)", "正規表現が正しくありません (先読み・後読みは使えません)"},
        {"* Subject regex - (?<!x)y", "正規表現が正しくありません (先読み・後読みは使えません)"},
        {"* Subject regex - a{1001}", "正規表現が正しくありません (繰り返しの回数"},
        {"* Subject regex - \\pL{1000}", "正規表現が正しくありません (大きすぎます"},
    };
    for (const auto& c : cases) {
        store::HideRule rule;
        std::string reason;
        EXPECT_FALSE(store::ParseHideRule(c.line, rule, reason)) << c.line;
        EXPECT_EQ(reason.substr(0, Sjis(c.reasonStart).size()), Sjis(c.reasonStart)) << c.line;
    }
}

TEST(HideRules, FileKeepsGoodLinesAndNamesBadOnes) {
    const store::HideRulesFile file = store::ReadHideRules(
        "# rules\r\n* Subject contains - a\r\n* Subject regex - (\r\n\r\nbad\r\n"
        "* From contains i b\n");
    ASSERT_EQ(file.rules.size(), 2u);
    EXPECT_EQ(file.rules[1].header, "From");
    ASSERT_EQ(file.errors.size(), 2u);
    EXPECT_EQ(file.errors[0].line, 3);
    EXPECT_EQ(file.errors[1].line, 5);
    const std::string text = store::DescribeHideRuleErrors(file.errors);
    EXPECT_NE(text.find(Sjis("非表示の規則 3 行目: 正規表現が正しくありません")), std::string::npos)
        << text;
}

TEST(HideRules, FileThatIsNotTextHidesNothing) {
    for (const std::string bytes : {std::string("* Subject contains - a\r\n\0\x01\x02", 27),
                                    std::string("* From contains - \x82")}) {
        const store::HideRulesFile file = store::ReadHideRules(bytes);
        EXPECT_TRUE(file.rules.empty());
        ASSERT_EQ(file.errors.size(), 1u);
        EXPECT_EQ(file.errors[0].line, 0);
        EXPECT_EQ(store::DescribeHideRuleErrors(file.errors),
                  Sjis("非表示の規則: テキストファイルではありません"));
    }
}

TEST(HideRules, SaveAndLoadCrLf) {
    test_support::TempFolder dir;
    const std::vector<store::HideRule> rules{ParseOk(Sjis("* Subject contains i 広告")),
                                             ParseOk("group:g From regex t ^x")};
    ASSERT_TRUE(store::SaveHideRules(dir / store::kHideRulesFile, rules));
    EXPECT_EQ(test_support::ReadBytes(dir / store::kHideRulesFile),
              Sjis("* Subject contains i 広告\r\ngroup:g From regex t ^x\r\n"));
    const store::HideRulesFile loaded = store::LoadHideRules(dir / store::kHideRulesFile);
    EXPECT_EQ(loaded.rules, rules);
    EXPECT_TRUE(loaded.errors.empty());
    EXPECT_TRUE(store::LoadHideRules(dir / "missing.txt").rules.empty());
    EXPECT_TRUE(store::LoadHideRules(dir / "missing.txt").errors.empty());
}

// Rules files as editors write them: Shift-JIS, UTF-8 with or without a byte-order mark. A UTF-8
// file's rules match Shift-JIS values as the same rules in Shift-JIS do.
TEST(HideRules, FileInShiftJisOrUtf8) {
    using Enc = store::HideRulesEncoding;
    const std::string bom(store::kUtf8Bom);
    const struct {
        std::string bytes;
        Enc encoding;
        std::size_t rules;
        int errorLine;  // -1: none
    } cases[] = {
        {Sjis("* Subject contains - 広告\r\n"), Enc::Sjis, 1, -1},
        {"* Subject contains - ad\r\n", Enc::Sjis, 1, -1},
        {"* Subject contains - 広告\r\n", Enc::Utf8, 1, -1},
        // Not Shift-JIS text at all: a second byte below 0x40.
        {"* Subject contains - 宣伝\r\n", Enc::Utf8, 1, -1},
        {bom + "# 広告\r\n* Subject contains - 宣伝\r\n", Enc::Utf8Bom, 1, -1},
        {bom + "* Subject contains - ad\r\n", Enc::Utf8Bom, 1, -1},
        // A character code page 932 lacks is kept (as the article texts keep it).
        {"# 😀\r\n* Subject contains - 〓😀\r\n* From contains - 〓\r\n", Enc::Utf8, 2, -1},
        // Neither UTF-8 nor Shift-JIS.
        {bom + "* Subject contains - \xE5\xAE\r\n", Enc::Utf8Bom, 0, 0},
        {std::string("* Subject contains - a\r\n\0", 25), Enc::Sjis, 0, 0},
    };
    for (const auto& c : cases) {
        const store::HideRulesFile file = store::ReadHideRules(c.bytes);
        EXPECT_EQ(file.encoding, c.encoding) << c.bytes;
        EXPECT_EQ(file.rules.size(), c.rules) << c.bytes;
        EXPECT_EQ(file.errors.empty() ? -1 : file.errors.front().line, c.errorLine) << c.bytes;
        EXPECT_EQ(file.Unreadable(), c.errorLine == 0) << c.bytes;
    }
    EXPECT_EQ(store::ReadHideRules("# \xF0\x9F\x98\x80\r\n* a b - c\r\n").errors.front().reason,
              Sjis("方式は contains か regex です: b"));
    EXPECT_TRUE(store::ReadHideRules("* Subject contains - 〓😀").errors.empty());

    for (const std::string text : {"* Subject contains - 宣伝", "* Subject regex - ^.伝$",
                                   "* Subject regex i ^\\S伝$"}) {
        const store::HideRulesFile file = store::ReadHideRules(bom + text + "\r\n");
        ASSERT_EQ(file.rules.size(), 1u) << text;
        EXPECT_EQ(file.rules.front(), ParseOk(Sjis(text.c_str())));
        const store::CHideRuleSet rules(file.rules, "h", "g");
        EXPECT_EQ(store::HideMarkOf(rules, {"a@b", Sjis("宣伝"), "<1@x>", ""}), "RULE") << text;
        EXPECT_EQ(store::HideMarkOf(rules, {"a@b", Sjis("宣言"), "<1@x>", ""}), "") << text;
    }
}

TEST(HideRules, FileThatCannotBeReadIsSaid) {
    test_support::TempFolder dir;
    std::filesystem::create_directory(dir / store::kHideRulesFile);
    const store::HideRulesFile file = store::LoadHideRules(dir / store::kHideRulesFile);
    EXPECT_TRUE(file.Unreadable());
    EXPECT_EQ(store::DescribeHideRuleErrors(file.errors),
              Sjis("非表示の規則: ファイルを読めません"));
    std::string bytes = "old";
    EXPECT_FALSE(store::LoadHideRules(dir / "missing.txt", &bytes).Unreadable());
    EXPECT_EQ(bytes, "");
}

// Expressions that run away in a backtracking matcher (exponential in the value's length) are
// decided, whatever the value.
TEST(HideRules, RunawayExpressionsAreDecided) {
    const std::string as(980, 'a');
    for (const char* line : {"* Subject regex - (.*a){20}b", "* Subject regex - (.*a){200}b",
                             "* Subject regex i (a|aa|A)*(B)", "* Subject regex - ^(a+)+$c"}) {
        const store::CHideRuleSet rules({ParseOk(line)}, "h", "g");
        EXPECT_EQ(store::HideMarkOf(rules, {"a@b", as, "<1@x>", ""}), "") << line;
        EXPECT_EQ(store::HideMarkOf(rules, {"a@b", as + "b", "<1@x>", ""}),
                  std::string(line).ends_with("$c") ? "" : "RULE")
            << line;
    }
}

// A long value is matched on its first kMaxMatchedLength bytes only, and a heavy expression
// neither crashes nor hangs.
TEST(HideRules, LongValuesAreBounded) {
    const store::CHideRuleSet rules(
        {ParseOk("* Subject regex - ^(a|aa)*b"), ParseOk("* From contains - tail")}, "h", "g");
    const std::string longValue(200000, 'a');
    EXPECT_EQ(store::HideMarkOf(rules, {longValue + "tail", longValue + "b", "<1@x>", ""}), "");
    EXPECT_EQ(store::HideMarkOf(rules, {"x tail", "aab", "<1@x>", ""}), "RULE");
}

// The marks in the table: rules applied, thread below a thread rule's article, re-marking when
// the rules change, and the walk leaving hidden rows out.
struct Row {
    std::string num, id, from, sub, ref;
};

void AddRows(const std::filesystem::path& mdb, const std::vector<Row>& rows) {
    std::filesystem::create_directories(mdb.parent_path());
    ASSERT_TRUE(store::CreateHeaderTable(mdb));
    store::CHeaderRowWriter writer(mdb);
    for (const Row& r : rows) ASSERT_TRUE(writer.Store({r.num, r.id, r.from, r.sub, "", r.ref}));
}

std::vector<std::string> Marks(const std::filesystem::path& mdb) {
    std::vector<std::string> marks;
    for (const HeaderRecord& r : store::ReadHeaders(mdb)) marks.push_back(r.HIDE);
    return marks;
}

TEST(HideMarking, RowsMarkedAndRemarked) {
    test_support::TempFolder dir;
    const store::GroupFiles files(dir.path(), "localhost", "kestro.test.plain");
    AddRows(files.HeaderMdb(), {{"1", "<a@x>", "troll@x", "bait", ""},
                                {"2", "<b@x>", "me@x", "Re: bait", "<a@x>"},
                                {"3", "<c@x>", "you@x", "Re: Re: bait", "<a@x> <b@x>"},
                                {"4", "<d@x>", "spam@x", "buy", ""},
                                {"5", "<e@x>", "me@x", "Re: buy", "<d@x>"},
                                {"6", "<f@x>", "me@x", "fine", ""}});
    const std::vector<store::HideRule> rules{ParseOk("* From contains t troll@"),
                                             ParseOk("* From contains - spam@")};
    store::HideMarkResult r = store::MarkHiddenRows(files, rules, store::Remark::All);
    EXPECT_TRUE(r.bOk);
    EXPECT_EQ(r.nRows, 6);
    EXPECT_EQ(r.nHidden, 4);
    EXPECT_EQ(Marks(files.HeaderMdb()),
              (std::vector<std::string>{"ROOT", "THREAD", "THREAD", "RULE", "", ""}));
    EXPECT_EQ(store::CountHiddenRows(files.HeaderMdb()), 4);

    // The walk leaves them out; shown, they carry their state.
    store::CHeaderTreeWalk walk(files);
    store::HeaderTreeRow row;
    std::vector<std::string> shown;
    while (walk.Next(row))
        if (row.bShown) shown.push_back(row.messageId);
    EXPECT_EQ(shown, (std::vector<std::string>{"<e@x>", "<f@x>"}));
    EXPECT_EQ(walk.HiddenCount(), 4);
    store::CHeaderTreeWalk all(files, true);
    long hiddenShown = 0;
    while (all.Next(row)) hiddenShown += row.bShown && row.bHidden;
    EXPECT_EQ(hiddenShown, 4);

    // Fewer rules: the marks follow at once.
    r = store::MarkHiddenRows(files, {rules[1]}, store::Remark::All);
    EXPECT_EQ(r.nHidden, 1);
    EXPECT_EQ(Marks(files.HeaderMdb()), (std::vector<std::string>{"", "", "", "RULE", "", ""}));
    r = store::MarkHiddenRows(files, {}, store::Remark::All);
    EXPECT_EQ(r.nHidden, 0);
    EXPECT_EQ(store::CountHiddenRows(files.HeaderMdb()), 0);
}

// A mark decided on a header line the table does not store: kept while its rule is there and
// the article is not cached; decided again from the cached article; gone with its rule.
TEST(HideMarking, HeaderLineMarksCarriedOrDecidedFromCache) {
    test_support::TempFolder dir;
    const store::GroupFiles files(dir.path(), "localhost", "g");
    AddRows(files.HeaderMdb(),
            {{"1", "<a@x>", "a@x", "one", ""}, {"2", "<b@x>", "b@x", "two", ""}});
    {
        CDbTable table;
        ASSERT_TRUE(table.Open(store::kHeaderTable, files.HeaderMdb()));
        for (long i = 0; i < 2; ++i) {
            ASSERT_TRUE(table.GoTo(i));
            table.Edit();
            table.SetField("HIDE", "RULE X-Bad");
            ASSERT_TRUE(table.Update());
        }
    }
    // <b@x> is cached with a harmless X-Bad line.
    std::ofstream(files.CacheFile("<b@x>"), std::ios::binary)
        << "From: b@x\r\nX-Bad: fine\r\n\r\nbody\r\n";
    const std::vector<store::HideRule> rules{ParseOk("* X-Bad contains - evil")};
    store::MarkHiddenRows(files, rules, store::Remark::All);
    EXPECT_EQ(Marks(files.HeaderMdb()), (std::vector<std::string>{"RULE X-Bad", ""}));
    store::MarkHiddenRows(files, {ParseOk("* Subject contains - zzz")}, store::Remark::All);
    EXPECT_EQ(Marks(files.HeaderMdb()), (std::vector<std::string>{"", ""}));
}

}  // namespace
