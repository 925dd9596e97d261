/*
 * Builds Qt's argument list from main()'s argv and answers the help and version options from a
 * caller-prepared QCommandLineParser before any application object exists. The caller adds its
 * description and own options first, since the help text lists whatever the parser holds.
 */
#include "platform/qt/InfoOptions.h"

#include <QCommandLineParser>

namespace platform::qt {

QStringList ArgumentList(int argc, char** argv) {
    QStringList args;
    // Each argument, argv[0] included, is decoded in the locale's encoding, so the program's path
    // stays first as the parser expects.
    for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

std::optional<QString> AnswerInfoOptions(QCommandLineParser& parser, const QStringList& args,
                                         const QString& name, const QString& version) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption showVersion({QStringLiteral("v"), QStringLiteral("version")},
                                         QStringLiteral("Show the version and end."));
    parser.addOption(help);
    parser.addOption(showVersion);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.parse(args);  // unknown arguments are the program's own
    if (parser.isSet(help)) {
        // Without an application object Qt cannot name the program in the usage line.
        return parser.helpText().replace(QStringLiteral("<executable_name>"), name);
    }
    // With name X and version 1.0 this gives "X 1.0" and a newline; help is checked first, so it
    // wins when both are given.
    if (parser.isSet(showVersion)) return name + QLatin1Char(' ') + version + QLatin1Char('\n');
    return std::nullopt;
}

}  // namespace platform::qt
