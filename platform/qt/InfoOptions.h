#pragma once
// "--help" and "--version" of both programs, answered from the command line before the
// application object exists: nothing else is started, no window system is needed.
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace platform::qt {

// The arguments of main() as Qt reads them (in the locale's encoding), the program's name first.
QStringList ArgumentList(int argc, char** argv);

// The text that "-h"/"--help" or "-v"/"--version" asks for ("NAME VERSION" for the version), or
// nothing when neither is given and the program is to start. `parser` carries the program's
// description and its own options; the two are added here. A word after a single dash is one
// option ("-show", not -s -h -o -w), so Qt's own switches ("-reverse", "-platform") and the
// programs' older ones are never taken for these two. Other arguments are no error: they stay
// the program's to read.
std::optional<QString> AnswerInfoOptions(QCommandLineParser& parser, const QStringList& args,
                                         const QString& name, const QString& version);

}  // namespace platform::qt
