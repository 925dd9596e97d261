// The user's identity and signature in kestro.ini, section "ENVIRONMENT".
#include <gtest/gtest.h>

#include "kestro/personal/Environment.h"
#include "platform/Profile.h"
#include "tests/support/TempFolder.h"

using test_support::ReadBytes;
using test_support::WriteBytes;

namespace {

std::string Stored(const std::filesystem::path& ini, const char* key) {
    return platform::GetPrivateProfileString("ENVIRONMENT", key, "<none>", 100000, ini);
}

// Each pair is a signature and its stored form. CR, LF, '=', every space and the high bytes of the
// fourth case become "=" plus two lowercase hex digits, other bytes stay as they are, and reading
// back gives the signature again.
TEST(Environment, SignatureIsStoredOnOneQuotedPrintableLine) {
    struct Case {
        std::string signature;
        std::string stored;
    } const cases[] = {
        {"a\r\nb", "a=0d=0ab"},
        {"x=y", "x=3dy"},
        {"ends in a space \r\n--", "ends=20in=20a=20space=20=0d=0a--"},
        {"\x93\xfa\x96\x7b", "=93=fa=96{"},
        {"", ""},
    };
    // A fresh folder per case keeps one case's file from being read by the next.
    for (const Case& c : cases) {
        test_support::TempFolder dir;
        const auto ini = dir / "kestro.ini";
        ASSERT_TRUE(personal::WriteEnvironment(ini, {"Name", "a@b", c.signature}));
        EXPECT_EQ(Stored(ini, "SIG"), c.stored) << c.stored;
        EXPECT_EQ(personal::ReadEnvironment(ini).strSignature, c.signature) << c.stored;
    }
}

// Pins the whole file: CRLF line endings, the section header, then NAME, EMAIL and SIG in that
// order, with SIG written even when it is empty.
TEST(Environment, AnEmptySignatureIsAnEmptyValueAfterNameAndAddress) {
    test_support::TempFolder dir;
    ASSERT_TRUE(personal::WriteEnvironment(dir / "kestro.ini", {"N", "e@x", ""}));
    EXPECT_EQ(ReadBytes(dir / "kestro.ini"), "[ENVIRONMENT]\r\nNAME=N\r\nEMAIL=e@x\r\nSIG=\r\n");
}

TEST(Environment, ValuesComeBackWholeHoweverLong) {
    test_support::TempFolder dir;
    const auto ini = dir / "kestro.ini";
    std::string signature;
    for (int i = 0; i < 300; ++i)
        signature += "\x93\xfa\x96\x7b line " + std::to_string(i) + "\r\n";
    const personal::Environment env{std::string(3000, 'n'), "a@b", signature};
    ASSERT_TRUE(personal::WriteEnvironment(ini, env));
    // Makes sure the encoded signature is past 4095 bytes, so the read-back below covers values
    // longer than a 4 KiB buffer.
    ASSERT_GT(Stored(ini, "SIG").size(), 4095u);
    const personal::Environment back = personal::ReadEnvironment(ini);
    EXPECT_EQ(back.strName, env.strName);
    EXPECT_EQ(back.strSignature, signature);
}

// Section and key names match in any case. An absent file, a missing EMAIL or an empty NAME each
// give no identity.
TEST(Environment, IdentityNeedsBothNameAndAddress) {
    test_support::TempFolder dir;
    const auto ini = dir / "kestro.ini";
    EXPECT_FALSE(personal::HasIdentity(ini));  // no file
    WriteBytes(ini, "[environment]\r\nname=Taro\r\n");
    EXPECT_FALSE(personal::HasIdentity(ini));
    WriteBytes(ini, "[environment]\r\nname=Taro\r\nemail=t@x\r\n");
    EXPECT_TRUE(personal::HasIdentity(ini));
    WriteBytes(ini, "[ENVIRONMENT]\r\nNAME=\r\nEMAIL=t@x\r\n");
    EXPECT_FALSE(personal::HasIdentity(ini));
}

TEST(Environment, AWriteThatFailsIsReported) {
    test_support::TempFolder dir;
    // A regular file stands where the folder should be, so the write cannot succeed.
    WriteBytes(dir / "file", "not a folder");
    EXPECT_FALSE(personal::WriteEnvironment(dir / "file" / "kestro.ini", {"N", "e", "s"}));
    // A value that would break the file's lines is refused, not written.
    EXPECT_FALSE(personal::WriteEnvironment(dir / "kestro.ini", {"two\nlines", "e", "s"}));
}

}  // namespace
