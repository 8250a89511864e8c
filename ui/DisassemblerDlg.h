// The main dialog: pick an image, set the span, base address and byte order, and run both passes.
#pragma once

#include "platform/Notify.h"

#include <QDialog>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CDisassemblerApp;
class CDisassemblyJob;
class CFileError;
class QProgressBar;

class CDisassemblerDlg : public QDialog, public CNotifyTarget {
    Q_OBJECT
public:
    explicit CDisassemblerDlg(CDisassemblerApp& app, QWidget* pParent = nullptr);
    ~CDisassemblerDlg() override;

    // Called by the job's worker: queues the message for the dialog's thread
    // and returns at once; messages arrive in the order they were posted.
    void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) override;

    QWidget* GetDlgItem(int nId) const;
    // true: controls to fields; false: fields to controls. Always every binding.
    void UpdateData(bool bSaveAndValidate = true);

    void OnBrowse();
    // What Browse does with the picked image (a dropped file goes the same way).
    void FillFromImage(const QString& strPath);
    void OnDisassemble();
    void OnAbout();
    // The context menu's "Write assembler source...": the dialog's fields,
    // IMAGE less .bin plus .s beside the image.
    void OnWriteAssemblerSource();
    // Context menu: the dialog's fields split into a decompilation project, IMAGE less .bin
    // plus .project/ beside the image (split again when it is one already).
    void OnWriteProject();
    // Context menu: the analysis of the span written as IMAGE.suggested.def beside the image.
    void OnSuggestDefinitions();
    // Context menu: the run's names as IMAGE.symbol_addrs.txt and the span with them as IMAGE.elf, beside the image.
    void OnExportSymbols();
    void OnSysCommand(unsigned nId);
    intptr_t OnJobLines(uintptr_t wParam, intptr_t lParam);
    intptr_t OnJobProgress(uintptr_t wParam, intptr_t lParam);

    uint32_t m_nEndOffset = 0;
    uint32_t m_nStartOffset = 0;
    QProgressBar* m_ctlProgress = nullptr;
    QString m_strAsmFile;
    QString m_strEnd;
    QString m_strSourceFile;
    QString m_strStart;
    int32_t m_nLines = 0;
    QString m_strOffset;
    int m_bLittleEndian = 0;
    QString m_strDefFile;
    QString m_strPickedPath;
    QString m_strSignatures; // the Signatures field: the libraries every run names library functions from
    std::unique_ptr<CDisassemblyJob> m_pJob;
    QIcon m_hIcon;

protected:
    // The file-open dialog; false when the user cancels.
    virtual bool AskImagePath(QString& strPath);
    // The message box of a file that cannot be read or created.
    virtual void ReportFileError(const CFileError& error);

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    void OnInitDialog();
    bool PreTranslateMessage(QObject* pTarget, QEvent* pEvent);
    void OnJobMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam);
    void FinishListing();
    // A job built but not started goes, its listing discarded: the previous one stays.
    void DropUnstartedJob();
    // The context menu's writers, each run by its On... slot through
    // ReportingOutOfMemory.
    void WriteAssemblerSource();
    void WriteProject();
    void SuggestDefinitions();
    void ExportSymbols();
    // Runs work inside Qt's event loop, which no exception may cross: out of
    // memory is reported as the listing's run reports it (the writers have
    // removed their temporaries by then, so the old outputs stay).
    void ReportingOutOfMemory(const char* pszStage, const std::function<void()>& work);
    // What a writer of the context menu reads from the fields: the span, the byte order, the
    // image and the .def when it is a file. False when there is nothing to write (no image,
    // an empty span).
    struct RunFields {
        uint32_t nStart = 0;
        uint32_t nEnd = 0;
        uint32_t nBase = 0;
        bool bLittleEndian = false;
        std::string strImage;
        std::string strDef;
    };
    bool ReadRunFields(RunFields& fields);
    // The span and base address the fields hold (read by UpdateData), a
    // field that reads as no number keeping the value last used.
    struct SpanFields {
        uint32_t nStart;
        uint32_t nEnd;
        uint32_t nBase;
    };
    SpanFields ReadSpanFields() const;

    CDisassemblerApp& m_app;
};

// The progress bar's position for a position inside the span: the
// percentage in unsigned 32-bit arithmetic, held to the bar's range as the
// bar itself holds it.
int ProgressBarPosition(uint32_t nPos, uint32_t nStartOffset, uint32_t nEndOffset);

// Reads a hexadecimal field as "%x" does (blanks, a sign and a 0x prefix
// allowed, digits up to the first other character). A text with no number, or
// with more than eight significant digits, leaves nValue as it was.
bool ScanHexField(const QString& strText, uint32_t& nValue);
