// The About box, built from its template.
#include "ui/AboutDlg.h"

#include "ui/DialogTemplate.h"

#include <QPushButton>

// Fills the dialog from kAboutDialog and ties its OK button to accept, which ends the exec() that
// the main dialog's OnAbout waits in.
CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    CreateDialogItems(*this, kAboutDialog);
    if (auto* pOk = qobject_cast<QPushButton*>(GetDlgItem(*this, IDOK)))
        connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::~CAboutDlg() = default;
