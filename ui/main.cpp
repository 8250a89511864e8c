// vorentix: the dialog front end.
#include "ui/DisassemblerApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VORENTIX"));
    QApplication::setApplicationVersion(QStringLiteral(VORENTIX_VERSION));
    CDisassemblerApp theApp;
    theApp.InitInstance();
    return 0;
}
