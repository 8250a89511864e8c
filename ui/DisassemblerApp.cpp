// Start-up: load the settings, run the main dialog, end when it closes.
#include "ui/DisassemblerApp.h"

#include "ui/DisassemblerDlg.h"

#include <memory>

bool CDisassemblerApp::InitInstance()
{
    LoadSettings();
    auto pDlg = std::make_unique<CDisassemblerDlg>(*this);
    pDlg->exec();
    // Destroying the dialog deletes its job, which stops the worker first.
    pDlg.reset();
    return false;
}
