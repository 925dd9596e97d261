// kestro's "--help" and "--version", answered before any application object exists; "--home"
// and every other argument start the program.
#include "kestro/app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// Puts a program path first, as argv[0] would be, so each test passes only its switches;
// std::nullopt means the program starts instead of answering.
std::optional<QString> Answer(const QStringList& args) {
    return kestro::CommandLineAnswer(QStringList{QStringLiteral("/usr/bin/kestro")} + args);
}

TEST(KestroCommandLine, VersionIsTheProgramsVersion) {
    // The expected answer includes its own trailing newline.
    EXPECT_EQ(Answer({QStringLiteral("--version")}), QStringLiteral("kestro 1.0.0.1\n"));
}

TEST(KestroCommandLine, HelpNamesTheProgramAndItsHomeSwitch) {
    const std::optional<QString> help = Answer({QStringLiteral("--help")});
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->startsWith(QStringLiteral("Usage: kestro [options]\n")))
        << help->toStdString();
    EXPECT_TRUE(help->contains(QStringLiteral("--home"))) << help->toStdString();
    EXPECT_TRUE(help->contains(QStringLiteral("kestro.ini"))) << help->toStdString();
}

TEST(KestroCommandLine, TheDesktopStartAndOtherArgumentsStartTheProgram) {
    // With no arguments at all, as a desktop launcher starts it, the program starts; "--home" is
    // not answered either.
    EXPECT_EQ(Answer({}), std::nullopt);
    EXPECT_EQ(Answer({QStringLiteral("--home")}), std::nullopt);
    // An unknown switch with an operand gets no error answer; it starts the program too.
    EXPECT_EQ(Answer({QStringLiteral("-reverse"), QStringLiteral("folder")}), std::nullopt);
}

}  // namespace
