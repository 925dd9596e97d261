// "--help" and "--version" are answered, everything else is left to the program: its own
// single-dash switches and Qt's are whole words, never bundles of one-letter options.
#include "platform/qt/InfoOptions.h"

#include <gtest/gtest.h>
#include <QCommandLineParser>

using platform::qt::AnswerInfoOptions;

namespace {

// Builds a parser with a description and one option of the program's own, then puts "prog" in
// front as argv[0]. It returns the text to print, or nullopt when the program should start.
std::optional<QString> Answer(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A test program."));
    parser.addOption(QCommandLineOption(QStringLiteral("home"), QStringLiteral("Work at home.")));
    return AnswerInfoOptions(parser, QStringList{QStringLiteral("prog")} + args,
                             QStringLiteral("prog"), QStringLiteral("2.3"));
}

// The double-dash, single-letter and single-dash long forms must all give the same "name version"
// line.
TEST(InfoOptions, VersionIsNameAndVersion) {
    for (const char* arg : {"--version", "-v", "-version"})
        EXPECT_EQ(Answer({QString::fromLatin1(arg)}), QStringLiteral("prog 2.3\n")) << arg;
}

// Help is still answered when it comes after a file argument. The text must hold the usage line
// and every option with its description.
TEST(InfoOptions, HelpListsTheProgramsOptions) {
    for (const char* arg : {"--help", "-h", "-help"}) {
        const std::optional<QString> help =
            Answer({QStringLiteral("a.eml"), QString::fromLatin1(arg)});
        ASSERT_TRUE(help) << arg;
        EXPECT_TRUE(help->startsWith(QStringLiteral("Usage: "))) << help->toStdString();
        for (const char* text :
             {"A test program.", "--home", "Work at home.", "--help", "--version"})
            EXPECT_TRUE(help->contains(QString::fromLatin1(text))) << text;
    }
}

// None of these may be answered: no arguments, the program's own option, single-dash words,
// foreign switches, and "--help" after "--", which ends option parsing.
TEST(InfoOptions, OtherArgumentsStartTheProgram) {
    // "-show" holds an h, "-reverse" a v: as bundled letters they would ask for help or version.
    const QStringList starts[] = {{},
                                  {QStringLiteral("--home")},
                                  {QStringLiteral("-show"), QStringLiteral("/tmp/m.eml")},
                                  {QStringLiteral("-reverse"), QStringLiteral("-Embedding")},
                                  {QStringLiteral("/Automation"), QStringLiteral("--unknown")},
                                  {QStringLiteral("--"), QStringLiteral("--help")}};
    for (const QStringList& args : starts)
        EXPECT_EQ(Answer(args), std::nullopt) << args.join(QLatin1Char(' ')).toStdString();
}

// argv[0] is kept, and a path containing a blank stays one argument.
TEST(InfoOptions, ArgumentListKeepsEveryArgument) {
    char prog[] = "prog", home[] = "--home", file[] = "/tmp/a b.eml";
    char* argv[] = {prog, home, file};
    EXPECT_EQ(platform::qt::ArgumentList(3, argv),
              (QStringList{QStringLiteral("prog"), QStringLiteral("--home"),
                           QStringLiteral("/tmp/a b.eml")}));
}

}  // namespace
