// Japanese messages without a charset, or with one their bytes cannot be in, opened from files
// (the cases of tests/support/UnlabeledArticles.h): the viewer shows subject, sender and body as
// Python reads them in the charset they were written in.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "talux/MessageText.h"
#include "tests/support/Iconv.h"
#include "tests/support/UnlabeledArticles.h"
#include "tests/talux/TestUtil.h"

namespace {

TEST(UnlabeledMessages, ShownAsWritten) {
    const std::vector<test_support::UnlabeledArticle> cases =
        test_support::PythonUnlabeledArticles();
    ASSERT_GE(cases.size(), 40u) << "python3 did not write the cases";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        const std::string file = talux_test::WriteFile(
            dir, "m.eml", test_support::FillArticle(c.article, "kestro.test.charset", "file"));
        std::string text;
        ASSERT_TRUE(talux::LoadMessageText(file, text)) << c.name;
        const std::size_t blank = text.find("\r\n\r\n");
        ASSERT_NE(blank, std::string::npos) << c.name;
        const std::string header = text.substr(0, blank + 2);
        std::string body = text.substr(blank + 4);
        for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;) body.replace(at, 2, "\n");
        EXPECT_NE(header.find("\r\nSubject: " + test_support::SjisKept(c.subject) + "\r\n"),
                  std::string::npos)
            << c.name;
        EXPECT_TRUE(header.starts_with("From: " + test_support::SjisKept(c.from) + "\r\n"))
            << c.name;
        EXPECT_EQ(body, test_support::SjisKept(c.body)) << c.name;
    }
}

}  // namespace
