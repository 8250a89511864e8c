// vorentix: the dialog front end.
#include "ui/DisassemblerApp.h"
#include "ui/res/Resources.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
    theApp.InitInstance();
    return 0;
}
