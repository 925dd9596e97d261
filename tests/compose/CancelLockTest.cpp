// Cancel-Lock and Cancel-Key of the user's posts, their secret, the record of own posts, and the
// Message-ID a post gets; the keys are checked against Python's hmac and hashlib.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "kestro/compose/CancelLock.h"
#include "kestro/compose/MessageId.h"
#include "kestro/nntp/ServerSettings.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempFolder.h"

using namespace compose;

namespace {

// A desktop secret store that answers (or refuses to keep anything).
class MemorySecrets : public nntp::ISecretStore {
public:
    explicit MemorySecrets(bool bKeeps) : m_bKeeps(bKeeps) {}
    std::optional<std::string> Lookup(const std::string& host, const std::string& user) override {
        const auto it = m_kept.find(host + "\n" + user);
        if (it == m_kept.end()) return std::nullopt;
        return it->second;
    }
    bool Store(const std::string& host, const std::string& user,
               const std::string& password) override {
        if (m_bKeeps) m_kept[host + "\n" + user] = password;
        return m_bKeeps;
    }
    void Forget(const std::string& host, const std::string& user) override {
        m_kept.erase(host + "\n" + user);
    }
    std::map<std::string, std::string> m_kept;

private:
    bool m_bKeeps;
};

TEST(CancelLockTest, KeyAndLockAreThoseOfTheRecommendedScheme) {
    // The example of the Cancel-Lock library INN uses: no user, SHA-256.
    EXPECT_EQ(CancelKeyValue("ExampleSecret", "", "<12345@mid.example>"),
              "sha256:qv1VXHYiCGjkX/N1nhfYKcAeUn8bCVhrWhoKuBSnpMA=");
    EXPECT_EQ(CancelLockValue("ExampleSecret", "", "<12345@mid.example>"),
              "sha256:s/pmK/3grrz++29ce2/mQydzJuc7iqHn1nqcJiQTPMc=");
    // With the user's address in front of the Message-ID, as Python computes it.
    const auto python = test_support::RunPython(
        "import hmac, hashlib, base64\n"
        "k = base64.b64encode(hmac.new(b'ExampleSecret', b'jane@example.org<abc.1@example.org>',"
        " hashlib.sha256).digest())\n"
        "print(k.decode(), base64.b64encode(hashlib.sha256(k).digest()).decode())\n");
    ASSERT_TRUE(python);
    EXPECT_EQ(*python, CancelKey("ExampleSecret", "jane@example.org", "<abc.1@example.org>") + " " +
                           CancelLockOf(CancelKey("ExampleSecret", "jane@example.org",
                                                  "<abc.1@example.org>")) +
                           "\n");
}

TEST(CancelLockTest, ALockMatchesAmongOtherElementsAndOnlyForItsSecret) {
    const std::string mine = CancelLockValue("secret-A", "a@b", "<m@b>");
    const struct {
        std::string value;
        bool bMatches;
    } cases[] = {
        {mine, true},
        {"sha1:bNXHc6ohSmeHaRHHW56BIWZJt+4=\r\n\t" + mine, true},
        {"SHA256:" + mine.substr(7) + " sha1:x", true},
        {CancelLockValue("secret-B", "a@b", "<m@b>"), false},
        {CancelLockValue("secret-A", "c@d", "<m@b>"), false},
        {CancelLockValue("secret-A", "a@b", "<n@b>"), false},
        {"", false},
        {"sha256:", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CancelLockMatches(c.value, "secret-A", "a@b", "<m@b>"), c.bMatches) << c.value;
}

TEST(CancelLockTest, TheSecretIsMadeOnceAndKeptWhereItCanBe) {
    test_support::TempFolder folder;
    const std::filesystem::path file = folder / "kestro" / "cancel-secret";

    // No secret service: a file only the user can read, in a folder only the user can enter.
    SetCancelSecretSource({nullptr, file});
    const auto first = CancelSecret();
    ASSERT_TRUE(first);
    EXPECT_GE(first->size(), 32u);
    EXPECT_EQ(CancelSecret(), first);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A service that comes later does not change the secret the earlier posts were locked with.
    auto later = std::make_shared<MemorySecrets>(true);
    SetCancelSecretSource({later, file});
    EXPECT_EQ(CancelSecret(), first);

    // A service that keeps it: nothing on disk.
    auto secrets = std::make_shared<MemorySecrets>(true);
    SetCancelSecretSource({secrets, folder / "unused"});
    const auto kept = CancelSecret();
    ASSERT_TRUE(kept);
    EXPECT_NE(kept, first);
    EXPECT_EQ(CancelSecret(), kept);
    EXPECT_EQ(secrets->m_kept.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "unused"));

    // A service that refuses to keep it: the file.
    SetCancelSecretSource({std::make_shared<MemorySecrets>(false), folder / "other"});
    const auto refused = CancelSecret();
    ASSERT_TRUE(refused);
    EXPECT_EQ(CancelSecret(), refused);
    EXPECT_TRUE(std::filesystem::exists(folder / "other"));

    // Nowhere to keep it: no secret (the post goes without a lock).
    SetCancelSecretSource({nullptr, {}});
    EXPECT_FALSE(CancelSecret());
    SetCancelSecretSource({});
}

TEST(CancelLockTest, OwnPostsAreRecordedInTheWorkingFolder) {
    test_support::TempFolder folder;
    EXPECT_FALSE(IsRecordedOwnPost(folder.path(), "<a@b>"));
    RecordOwnPost(folder.path(), "<a@b>");
    RecordOwnPost(folder.path(), "<c@d>");
    RecordOwnPost(folder.path(), "<bad\r\n@d>");
    EXPECT_TRUE(IsRecordedOwnPost(folder.path(), "<a@b>"));
    EXPECT_TRUE(IsRecordedOwnPost(folder.path(), "<c@d>"));
    EXPECT_FALSE(IsRecordedOwnPost(folder.path(), "<a@"));
    EXPECT_FALSE(IsRecordedOwnPost(folder.path(), ""));
}

TEST(MessageIdTest, TheRightHandSideIsTheUsersDomainOrTheSetting) {
    test_support::TempFolder folder;
    const std::filesystem::path ini = folder / "kestro.ini";
    const struct {
        const char* setting;  // nullptr: none
        const char* email;
        const char* domain;
    } cases[] = {
        {nullptr, "taro@example.jp", "example.jp"},
        {nullptr, "Taro <taro@news.example.jp >", "news.example.jp"},
        {"host.example.net", "taro@example.jp", "host.example.net"},
        {"bad domain", "taro@example.jp", "example.jp"},
        {nullptr, "taro", "kestro.invalid"},
        {nullptr, "taro@", "kestro.invalid"},
        {nullptr, "taro@exa mple", "kestro.invalid"},
        {nullptr, "taro@a..b", "kestro.invalid"},
        {nullptr, "taro@<x>", "kestro.invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        std::ofstream(ini, std::ios::binary)
            << "[POSTING]\r\n"
            << (c.setting ? std::string("MESSAGEIDDOMAIN=") + c.setting + "\r\n" : "");
        EXPECT_EQ(MessageIdDomain(ini, c.email), c.domain);
    }
}

TEST(MessageIdTest, EveryMessageIdIsNewAndWellFormed) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = MakeMessageId("example.jp");
        EXPECT_TRUE(IsMessageId(id)) << id;
        EXPECT_TRUE(id.ends_with("@example.jp>")) << id;
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    EXPECT_TRUE(MakeMessageId("not a domain").ends_with("@kestro.invalid>"));
    for (const char* bad : {"", "<>", "<a@>", "<@b>", "<a b@c>", "a@b", "<a@b", "<a@b>x", "<a.@b>"})
        EXPECT_FALSE(IsMessageId(bad)) << bad;
}

}  // namespace
