#include "tests/compose/dialogs/ComposeFixture.h"

#include <cstdlib>

#include "platform/Paths.h"

void ComposeTest::SetUp() {
    AppTest::SetUp();
    if (const char* old = std::getenv("TMPDIR")) {
        m_bHadTmpDir = true;
        m_oldTmpDir = old;
    }
    std::filesystem::create_directory(m_base / "tmp");
    setenv("TMPDIR", (m_base / "tmp").c_str(), 1);
}

void ComposeTest::TearDown() {
    AppTest::TearDown();
    if (m_bHadTmpDir)
        setenv("TMPDIR", m_oldTmpDir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

std::filesystem::path ComposeTest::Temp() const { return platform::TempFolder(); }
