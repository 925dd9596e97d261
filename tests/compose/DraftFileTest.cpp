// The save file of six fields.
#include <gtest/gtest.h>

#include "kestro/compose/DraftFile.h"
#include "tests/support/TempFolder.h"

using test_support::ReadBytes;
using test_support::WriteBytes;

namespace {

// The draft is written as five CR LF lines and then the body, with one more CR LF added after the
// body. The 9000-byte line checks that a long body line survives whole. Reading the file back
// gives the body with that extra line end, so one save and load adds exactly one CR LF.
TEST(DraftFile, SavedAndLoadedTheBodyGainsOneLineEnd) {
    test_support::TempFolder dir;
    const compose::Draft draft{
        "news.example", "fj.test",          "Re: x",
        "<a@b> <c@d>",  "\x93\xfa\x96\x7b", "line 1\r\n" + std::string(9000, 'w') + "\r\nend"};
    ASSERT_TRUE(compose::WriteDraftFile(dir / "d.txt", draft));
    EXPECT_EQ(ReadBytes(dir / "d.txt"),
              "news.example\r\nfj.test\r\nRe: x\r\n<a@b> <c@d>\r\n\x93\xfa\x96\x7b\r\n" +
                  draft.strBody + "\r\n");

    compose::LoadedDraft loaded;
    ASSERT_TRUE(compose::ReadDraftFile(dir / "d.txt", loaded));
    const std::string fields[] = {draft.strServer, draft.strGroup, draft.strOrigSubject,
                                  draft.strReferences, draft.strSubject};
    // The five header fields are compared by position, and the streamed index names the field that
    // differs.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(loaded.fields[i], fields[i]) << i;
    EXPECT_EQ(loaded.strBody, draft.strBody + "\r\n");
}

TEST(DraftFile, FewerThanFiveLinesFillWhatTheyHave) {
    test_support::TempFolder dir;
    WriteBytes(dir / "short.txt", "server\r\ngroup\r\n");
    compose::LoadedDraft loaded;
    ASSERT_TRUE(compose::ReadDraftFile(dir / "short.txt", loaded));
    EXPECT_EQ(loaded.fields[0], "server");
    EXPECT_EQ(loaded.fields[1], "group");
    // With only two lines, fields 2 to 4 stay unset rather than becoming empty strings, and the
    // body is empty. A missing file makes ReadDraftFile return false.
    for (int i = 2; i < 5; ++i) EXPECT_FALSE(loaded.fields[i].has_value()) << i;
    EXPECT_EQ(loaded.strBody, "");
    EXPECT_FALSE(compose::ReadDraftFile(dir / "missing.txt", loaded));
}

}  // namespace
