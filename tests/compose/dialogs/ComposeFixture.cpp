#include "tests/compose/dialogs/ComposeFixture.h"

#include <cstdlib>
#include <fstream>

#include "kestro/compose/CancelLock.h"
#include "platform/Paths.h"

void ComposeTest::SetUp() {
    AppTest::SetUp();
    if (const char* old = std::getenv("TMPDIR")) {
        m_bHadTmpDir = true;
        m_oldTmpDir = old;
    }
    std::filesystem::create_directory(m_base / "tmp");
    setenv("TMPDIR", (m_base / "tmp").c_str(), 1);
    // The check before a post is tested on its own; elsewhere it stays out of the way.
    std::ofstream(m_work / "kestro.ini", std::ios::binary) << "[POSTING]\r\nCHECKBEFOREPOST=0\r\n";
    // The user's cancel secret stays with the test.
    compose::SetCancelSecretSource({nullptr, m_base / "cancel-secret"});
}

void ComposeTest::TearDown() {
    AppTest::TearDown();
    compose::SetCancelSecretSource({});
    if (m_bHadTmpDir)
        setenv("TMPDIR", m_oldTmpDir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

std::filesystem::path ComposeTest::Temp() const { return platform::TempFolder(); }
