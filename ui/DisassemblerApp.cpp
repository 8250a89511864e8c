// Start-up: load the settings, run the main dialog, end when it closes.
#include "ui/DisassemblerApp.h"

#include "platform/TempFiles.h"
#include "ui/DisassemblerDlg.h"

#include <QFileInfo>
#include <QTimer>

#include <memory>

bool CDisassemblerApp::InitInstance()
{
    // As in the batch front end: past a file-size limit (ulimit -f) a write
    // fails and is reported naming the file, where SIGXFSZ would end the
    // dialog unseen; a signal that ends it takes the temporaries with it.
    RemoveTemporariesOnSignals();
    LoadSettings();
    auto pDlg = std::make_unique<CDisassemblerDlg>(*this);
    // Picked as "..." picks a file (an absolute path), once the dialog shows,
    // so that a file that cannot be read is reported over it.
    if (!m_strImage.isEmpty())
        QTimer::singleShot(0, pDlg.get(), [pDlg = pDlg.get(), strPath = QFileInfo(m_strImage).absoluteFilePath()] {
            pDlg->FillFromImage(strPath);
        });
    pDlg->exec();
    // Destroying the dialog deletes its job, which stops the worker first.
    pDlg.reset();
    return false;
}
