// The working folder of a start from the desktop menu: made when missing, given the start page
// when it has none, entered; a folder that cannot be made leaves the program where it started.
#include "kestro/app/HomeWorkFolder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes in binary so the "\r\n" endings reach the file byte for byte, as the exact comparisons
// later expect.
void WriteAll(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class HomeWorkFolderTest : public ::testing::Test {
protected:
    // The starting folder is recorded here and restored in TearDown, because EnterWorkFolder
    // changes the whole process's current path, which would otherwise carry into later tests.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = fs::path(m_tmp.path().toStdString());
        m_started = fs::current_path();
    }
    void TearDown() override { fs::current_path(m_started); }

    QTemporaryDir m_tmp;
    fs::path m_root;
    fs::path m_started;
};

// Neither "home" nor "kestro" exists yet, so the call must create parent folders too, not just the
// last one.
TEST_F(HomeWorkFolderTest, MissingFolderIsMadeWithTheStartPageAndEntered) {
    const fs::path folder = m_root / "home" / "kestro";
    kestro::EnterWorkFolder(folder);
    EXPECT_EQ(fs::current_path(), folder);
    const fs::path page = folder / "kestropb.htm";
    EXPECT_EQ(ReadAll(page), ReadAll(fs::path(KESTRO_SOURCE_DIR) / "resources" / "kestropb.htm"));
    EXPECT_NE(fs::status(page).permissions() & fs::perms::owner_write, fs::perms::none)
        << "the copied start page is the user's to change";
}

// The INI file is checked as well: entering a folder that already exists must leave every file in
// it untouched.
TEST_F(HomeWorkFolderTest, AStartPageAlreadyThereIsKept) {
    const fs::path folder = m_root / "kestro";
    fs::create_directory(folder);
    WriteAll(folder / "kestropb.htm", "<p>mine</p>");
    WriteAll(folder / "kestro.ini", "[SERVER]\r\n");
    kestro::EnterWorkFolder(folder);
    EXPECT_EQ(fs::current_path(), folder);
    EXPECT_EQ(ReadAll(folder / "kestropb.htm"), "<p>mine</p>");
    EXPECT_EQ(ReadAll(folder / "kestro.ini"), "[SERVER]\r\n");
}

// A plain file takes the folder's path, so neither it nor a folder below it can be created; both
// calls must leave the current path unchanged.
TEST_F(HomeWorkFolderTest, AFolderThatCannotBeMadeLeavesTheProgramWhereItStarted) {
    WriteAll(m_root / "kestro", "a file where the folder would be");
    kestro::EnterWorkFolder(m_root / "kestro");
    EXPECT_EQ(fs::current_path(), m_started);
    kestro::EnterWorkFolder(m_root / "kestro" / "below");
    EXPECT_EQ(fs::current_path(), m_started);
}

}  // namespace
