// The dialog program's command line: an optional FILE to pick, --help and --version.
#pragma once

#include <QString>
#include <QStringList>

struct DialogCommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString strImage; // Run: the file to pick as "..." picks it, empty for none
    QString strError; // Error: what is wrong, without the program's name
};

// Reads the arguments behind the program's name (Qt's own options already
// taken out by the application object). "--" ends the options.
DialogCommandLine ParseDialogCommandLine(const QStringList& args);

// The --help text.
extern const char kDialogUsage[];
