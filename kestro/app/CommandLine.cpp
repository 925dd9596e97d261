/*
 * Builds a parser with the program's description and its home switch, then hands it to the shared
 * info-options helper, which returns the help or version text, or nothing when the program should
 * start.
 */
#include "kestro/app/CommandLine.h"

#include "kestro/app/HomeWorkFolder.h"
#include "platform/qt/InfoOptions.h"

#include <QCommandLineParser>

namespace kestro {

std::optional<QString> CommandLineAnswer(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Kestro Reader, a newsreader for Japanese Internet news (NNTP).\n"
        "It works in the current folder: kestro.ini, kestro.mdb and a folder for each\n"
        "server and group are kept there."));
    // QCommandLineOption takes option names without their leading dashes, so the first two
    // characters of kHomeSwitch are cut off.
    parser.addOption(QCommandLineOption(
        QString::fromLatin1(kHomeSwitch).mid(2),
        QStringLiteral("Work in ~/kestro (made, with its start page, when missing).")));
    return platform::qt::AnswerInfoOptions(parser, args, QStringLiteral("kestro"),
                                           QString::fromLatin1(kVersion));
}

}  // namespace kestro
