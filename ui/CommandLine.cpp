// Reading the dialog program's arguments as GNU programs read theirs.
#include "ui/CommandLine.h"

// Sorts the arguments into one action and at most one file name: a left-to-right pass handles
// options and collects files, and their number is checked only after it.
const char kDialogUsage[] = "Usage: vorentix [FILE]\n"
                            "Opens the MIPS32 disassembler dialog. FILE, an image or an executable, is picked\n"
                            "as the dialog's \"...\" button picks it: the fields are filled from it.\n"
                            "  -h, --help     this help, then exit\n"
                            "      --version  the version, then exit\n";

DialogCommandLine ParseDialogCommandLine(const QStringList& args)
{
    DialogCommandLine line;
    bool bOptions = true;
    QStringList files;
    for (const QString& strArg : args) {
        // Tested ahead of the unknown-option branch, which would otherwise reject it; a second
        // "--" counts as a file name.
        if (bOptions && strArg == QStringLiteral("--")) {
            bOptions = false;
        } else if (bOptions && (strArg == QStringLiteral("-h") || strArg == QStringLiteral("--help"))) {
            line.action = DialogCommandLine::Action::Help;
            // Returning at once lets the first deciding option win: "--help --bad" gives Help,
            // "--bad --help" gives Error.
            return line;
        } else if (bOptions && strArg == QStringLiteral("--version")) {
            line.action = DialogCommandLine::Action::Version;
            return line;
        } else if (bOptions && strArg.startsWith(QLatin1Char('-')) && strArg.size() > 1) {
            line.action = DialogCommandLine::Action::Error;
            line.strError = QStringLiteral("unknown option '%1'").arg(strArg);
            return line;
        } else {
            // A lone "-" also lands here, as does "-h" after "--".
            files << strArg;
        }
    }
    if (files.size() > 1) {
        line.action = DialogCommandLine::Action::Error;
        line.strError = QStringLiteral("one FILE at most, %1 given").arg(files.size());
    } else if (!files.isEmpty()) {
        // An empty argument leaves strImage empty, the same as no FILE.
        line.strImage = files.constFirst();
    }
    return line;
}
