// The header update with hide rules against the real INN: articles posted to the test's own group
// are marked by a rule on a stored field, by a thread rule on a header line the table does not
// store, and the reply below it; the header tree's walk leaves them out and synchronise does not
// fetch them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <map>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/Synchronise.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/store/HideMarking.h"
#include "kestro/store/HideRules.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/HeaderIndex.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using namespace test_support;

class AllLinesView : public nntp::ISynchroniseView {
public:
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    bool PumpMessages() override { return true; }
    int GetIndexCount() override { return static_cast<int>(lines.size()); }
    std::string GetIndexLine(int i) override { return lines.at(static_cast<std::size_t>(i)); }
    void SelectArticle(long long) override {}
    std::vector<std::string> lines;
};

store::HideRule Rule(const std::string& line) {
    store::HideRule rule;
    std::string reason;
    EXPECT_TRUE(store::ParseHideRule(line, rule, reason)) << line << ": " << reason;
    return rule;
}

TEST(HideRulesInn, UpdateMarksTreeLeavesOutSynchroniseSkips) {
    if (!InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119: run scripts/inn-start";
    const TempFolder work("hide-inn");
    const store::GroupFiles files(work.path(), kInnHost, kGroupSync);
    files.MakeFolder();
    long first = 0, last = 0;
    ASSERT_TRUE(InnGroupRange(kGroupSync, first, last));
    store::WriteLastHeader(files.HeaderIni(), last + 1);

    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    const auto id = [&](const char* k) { return "<hide-" + tag + "-" + k + "@kestro.test>"; };
    const std::string group = std::string("Newsgroups: ") + kGroupSync;
    LineClient poster;
    ASSERT_TRUE(poster.Open());
    const std::vector<std::vector<std::string>> posts{
        {"From: Troll <troll@example.com>", group, "Subject: bait " + tag,
         "Message-ID: " + id("root"), "X-Kestro-Filter: drop-" + tag},
        {"From: Reader <reader@example.com>", group, "Subject: Re: bait " + tag,
         "Message-ID: " + id("reply"), "References: " + id("root")},
        {"From: Seller <seller@example.com>", group, "Subject: SPAM offer " + tag,
         "Message-ID: " + id("spam")},
        {"From: Friend <friend@example.com>", group, "Subject: fine " + tag,
         "Message-ID: " + id("fine")},
    };
    for (const auto& headers : posts) {
        const std::string status = poster.Post(headers, {"body"});
        ASSERT_TRUE(status.starts_with("240")) << status;
    }
    poster.Close();

    CollectingRequest request(files, work / "kestro.mdb", true);
    CDbAccess().CreateDatabase(request.mdbPath, "", 0);
    request.hideRules = {Rule("group:kestro.test.sync X-Kestro-Filter contains t drop-" + tag),
                         Rule("* Subject regex i ^spam offer"),
                         Rule("group:kestro.test.plain Subject contains - fine")};
    QuietView view;
    std::string message;
    ASSERT_EQ(nntp::CHeaderUpdate(view).Run(request, message), nntp::HeaderUpdateResult::Completed);
    // After the update, the thread below the marked article.
    const store::HideMarkResult marked =
        store::MarkHiddenRows(files, request.hideRules, store::Remark::ThreadOnly);
    EXPECT_TRUE(marked.bOk);
    EXPECT_EQ(marked.nHidden, 3);

    std::map<std::string, std::string> marks;
    for (const HeaderRecord& r : store::ReadHeaders(files.HeaderMdb())) marks[r.MESID] = r.HIDE;
    EXPECT_EQ(marks[id("root")], "ROOT X-Kestro-Filter");
    EXPECT_EQ(marks[id("reply")], store::kHideThread);
    EXPECT_EQ(marks[id("spam")], store::kHideRule);
    EXPECT_EQ(marks[id("fine")], "");

    store::CHeaderTreeWalk walk(files);
    store::HeaderTreeRow row;
    std::vector<std::string> shown;
    // Other tests post to the same group at the same time: only this test's articles count.
    const auto ours = [&](const std::string& text) { return text.find(tag) != std::string::npos; };
    while (walk.Next(row))
        if (row.bShown && ours(row.messageId)) shown.push_back(row.messageId);
    EXPECT_EQ(shown, std::vector<std::string>{id("fine")});
    EXPECT_EQ(walk.HiddenCount(), 3);

    // Shown greyed, the hidden articles are still not fetched.
    AllLinesView syncView;
    for (const std::string& line : HeaderIndexLines(files.HeaderMdb()))
        if (ours(line)) syncView.lines.push_back(line);
    ASSERT_EQ(syncView.lines.size(), 4u);
    nntp::CSynchronise sync(syncView);
    ASSERT_EQ(sync.Run({files}, message), nntp::SynchroniseResult::Completed) << message;
    EXPECT_EQ(sync.FetchedCount(), 1);
    EXPECT_TRUE(fs::exists(files.CacheFile(id("fine"))));
    for (const char* k : {"root", "reply", "spam"})
        EXPECT_FALSE(fs::exists(files.CacheFile(id(k))));

    // A second update with "最新情報のみ" off keeps the marks it decides again.
    request.bLatestOnly = false;
    store::WriteLastHeader(files.HeaderIni(), last + 1);
    ASSERT_EQ(nntp::CHeaderUpdate(view).Run(request, message), nntp::HeaderUpdateResult::Completed);
    store::MarkHiddenRows(files, request.hideRules, store::Remark::ThreadOnly);
    for (const HeaderRecord& r : store::ReadHeaders(files.HeaderMdb())) marks[r.MESID] = r.HIDE;
    EXPECT_EQ(marks[id("reply")], store::kHideThread);
    EXPECT_EQ(marks[id("spam")], store::kHideRule);
}

}  // namespace
