// vorentix: the dialog front end.
#include "ui/CommandLine.h"
#include "ui/DisassemblerApp.h"
#include "ui/res/Resources.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace {

// Help and version need no display: answered before Qt looks for one.
bool Answered(const DialogCommandLine& line)
{
    switch (line.action) {
    case DialogCommandLine::Action::Help: std::fputs(kDialogUsage, stdout); return true;
    case DialogCommandLine::Action::Version: std::puts("vorentix " VORENTIX_VERSION); return true;
    default: return false;
    }
}

// An error here may be one of Qt's own options (-platform, -display): it is
// judged once the application object has taken those.
bool AnsweredWithoutDisplay(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return Answered(ParseDialogCommandLine(args));
}

} // namespace

int main(int argc, char** argv)
{
    if (AnsweredWithoutDisplay(argc, argv))
        return 0;
    QApplication app(argc, argv);
    const DialogCommandLine line = ParseDialogCommandLine(QApplication::arguments().mid(1));
    if (Answered(line))
        return 0;
    if (line.action == DialogCommandLine::Action::Error) {
        std::fprintf(stderr, "vorentix: %s\nTry 'vorentix --help' for more information.\n",
                     line.strError.toLocal8Bit().constData());
        return 2;
    }
    // X11 window managers see the application name as the window's WM_CLASS
    // class, Wayland compositors the desktop file name as its app id: both
    // must match the desktop entry for the window to get its menu entry's
    // icon and name in task bars and docks.
    QApplication::setApplicationName(QStringLiteral(VORENTIX_WM_CLASS));
    QApplication::setDesktopFileName(QStringLiteral(VORENTIX_DESKTOP_ID));
    QApplication::setApplicationVersion(QStringLiteral(VORENTIX_VERSION));
    QIcon icon;
    for (const char* pszPath : kIconPaths)
        icon.addFile(QString::fromLatin1(pszPath));
    QApplication::setWindowIcon(icon);
    CDisassemblerApp theApp;
    theApp.m_strImage = line.strImage;
    theApp.InitInstance();
    return 0;
}
