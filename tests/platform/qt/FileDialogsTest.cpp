#include "platform/qt/FileDialogs.h"

#include <gtest/gtest.h>
#include <QFileDialog>

using namespace platform::qt;

namespace {

// While an answer is set, the dialog as the caller set it up goes to the answer, never shown,
// and what the answer chose (nothing for a cancel) is what the caller gets; the answer set
// before comes back when it is restored.
TEST(FileDialogsTest, AnAnswerChoosesWithoutShowingTheDialog) {
    struct Case {
        QStringList answer;
    } const cases[] = {{{QStringLiteral("/tmp/chosen.txt")}}, {{}}};
    for (const Case& c : cases) {
        QFileDialog dialog(nullptr, QStringLiteral("Open Text File"));
        QFileDialog* seen = nullptr;
        bool shown = true;
        const FileDialogAnswer before = SetFileDialogAnswer([&](QFileDialog& d) {
            seen = &d;
            shown = d.isVisible();
            return c.answer;
        });
        EXPECT_EQ(ChooseFiles(dialog), c.answer);
        EXPECT_EQ(seen, &dialog);
        EXPECT_FALSE(shown);
        EXPECT_TRUE(SetFileDialogAnswer(before));  // ours was still set
        EXPECT_FALSE(SetFileDialogAnswer({}));     // and the one before it was none
    }
}

}  // namespace
