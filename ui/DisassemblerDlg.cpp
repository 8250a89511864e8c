// The main dialog's controls, data exchange, handlers and the job's notifications.
#include "ui/DisassemblerDlg.h"

#include "decoder/DecoderTables.h"
#include "export/ExportJob.h"
#include "gas/GasJob.h"
#include "gas/SuggestFile.h"
#include "job/DisassemblyJob.h"
#include "job/FileNames.h"
#include "job/HandOver.h"
#include "job/JobFailure.h"
#include "labels/LabelTable.h"
#include "loader/ExecutableImage.h"
#include "platform/FileError.h"
#include "project/Project.h"
#include "ui/AboutDlg.h"
#include "ui/DialogTemplate.h"
#include "ui/DisassemblerApp.h"
#include "ui/FileDrop.h"
#include "ui/LibraryField.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using MessageHandler = intptr_t (CDisassemblerDlg::*)(uintptr_t, intptr_t);

// Pairs a message number with the member function that handles it. OnJobMessage searches these
// entries in order, so the first entry with a given number wins.
struct MessageMapEntry {
    unsigned nMessage;
    MessageHandler pfnHandler;
};

// A message needs an entry here to reach the dialog: PostMessage queues whatever number it is
// given, but OnJobMessage drops one it does not find in this table.
constexpr MessageMapEntry kJobMessageMap[] = {
    {WM_JOB_LINES, &CDisassemblerDlg::OnJobLines},
    {WM_JOB_PROGRESS, &CDisassemblerDlg::OnJobProgress},
};

// Paths are held as QString for the fields, while the POSIX and std::filesystem calls take bytes.
// This encodes a path as Qt itself encodes file names, and QtPath is the way back.
std::string LocalPath(const QString& strPath)
{
    return QFile::encodeName(strPath).toStdString();
}

// The inverse of LocalPath, for byte paths that go back into a field or a message box.
QString QtPath(const std::string& strPath)
{
    return QFile::decodeName(QByteArray::fromStdString(strPath));
}

// The picked file's length as an unsigned 32-bit number, or the file error
// that says why it cannot be read.
bool ImageFileLength(const std::string& strPath, uint32_t& nLength, int& nErrno)
{
    // Opening the file, rather than asking for its size alone, also finds out whether it may be
    // read: a file without read permission fails here and its errno becomes the reported cause.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        nErrno = errno;
        return false;
    }
    struct stat st {};
    // A directory can be opened read-only and passes fstat, so it is turned into EISDIR by hand.
    // The result is taken before close, which may set errno itself.
    nErrno = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    ::close(fd);
    nLength = static_cast<uint32_t>(st.st_size);
    return nErrno == 0;
}

// Digits that count toward the value: those after blanks, a sign, a 0x
// prefix and leading zeros, up to the first character that is no hex digit.
size_t SignificantHexDigits(const std::string& strText)
{
    // For "  -0x001F" the steps pass the two blanks, the sign, the prefix and the two zeros, and
    // the count is 2, for "1F". ScanHexField uses the count to refuse values wider than 32 bits.
    size_t i = 0;
    while (i < strText.size() && std::isspace(static_cast<unsigned char>(strText[i])))
        ++i;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-'))
        ++i;
    // Both characters of the prefix must be there. A plain "0" is left to the next loop, which
    // skips it as a leading zero and so gives a count of 0.
    if (i + 1 < strText.size() && strText[i] == '0' && (strText[i + 1] == 'x' || strText[i + 1] == 'X'))
        i += 2;
    while (i < strText.size() && strText[i] == '0')
        ++i;
    size_t n = 0;
    // The cast to unsigned char is needed because isxdigit is undefined for negative values, which
    // a Latin-1 letter above 127 can be where char is signed.
    while (i + n < strText.size() && std::isxdigit(static_cast<unsigned char>(strText[i + n])))
        ++n;
    return n;
}

// Moves one field's text: control to member when bSave is true, member to control otherwise. The
// id must belong to a line edit of the template, because the cast's result is used without a test.
void DDX_Text(QWidget& dlg, bool bSave, int nId, QString& strValue)
{
    auto* pEdit = qobject_cast<QLineEdit*>(GetDlgItem(dlg, nId));
    if (bSave)
        strValue = pEdit->text();
    else
        pEdit->setText(strValue);
}

// As the text version, in decimal. When saving, text that is no number gives 0, which is what
// toInt returns on failure.
void DDX_Text(QWidget& dlg, bool bSave, int nId, int32_t& nValue)
{
    auto* pEdit = qobject_cast<QLineEdit*>(GetDlgItem(dlg, nId));
    if (bSave)
        nValue = pEdit->text().toInt();
    else
        pEdit->setText(QString::number(nValue));
}

// The member is an int used as a flag: saving stores exactly 0 or 1, while loading takes any
// non-zero value as checked.
void DDX_Check(QWidget& dlg, bool bSave, int nId, int& bValue)
{
    auto* pCheck = qobject_cast<QCheckBox*>(GetDlgItem(dlg, nId));
    if (bSave)
        bValue = pCheck->isChecked() ? 1 : 0;
    else
        pCheck->setChecked(bValue != 0);
}

// What the Source File field says about the picked file: what was recognised
// in it, or why a file that looked like an executable is read as raw.
QString ExecutableToolTip(const ExecutableInfo& info, const std::string& strProblem)
{
    // A problem replaces the description, and the warnings are then appended to whichever text
    // stands, one per line. With nothing recognised, no problem and no warnings the result is
    // empty, which clears the tool tip of an earlier pick.
    std::string strTip = info.Recognised() ? DescribeExecutable(info) : std::string();
    if (!strProblem.empty())
        strTip = "read as a raw image: " + strProblem;
    for (const std::string& strWarning : info.warnings)
        strTip += "\n" + strWarning;
    return QString::fromStdString(strTip);
}

// A run's span for the Signatures field's match; the definition file only where it is one.
LibrarySpan SpanOf(const QString& strImage, uint32_t nStart, uint32_t nEnd, uint32_t nBase, bool bLittleEndian,
                   const QString& strDef)
{
    LibrarySpan span;
    span.strImage = LocalPath(strImage);
    span.nStart = nStart;
    span.nEnd = nEnd;
    span.nBase = nBase;
    span.bLittleEndian = bLittleEndian;
    // The error_code overload reports a failed lookup as false instead of throwing, so a missing
    // .def, or a directory of that name, just leaves strDef empty.
    std::error_code ec;
    if (!strDef.isEmpty() && std::filesystem::is_regular_file(LocalPath(strDef), ec))
        span.strDef = LocalPath(strDef);
    return span;
}

} // namespace

// Clamped to 100 because QProgressBar ignores a value outside its range: a position past the end
// would otherwise leave the bar where it was instead of full.
int ProgressBarPosition(uint32_t nPos, uint32_t nStartOffset, uint32_t nEndOffset)
{
    const uint32_t nPercent = ProgressPercent(nPos, nStartOffset, nEndOffset);
    return nPercent > 100 ? 100 : static_cast<int>(nPercent);
}

// Reads a hex field into nValue, or returns false and leaves nValue as it was, which
// ReadSpanFields relies on for its fallbacks. Nine significant digits such as "123456789" are
// refused because they do not fit 32 bits, while "0000000012" has two and passes the length test.
bool ScanHexField(const QString& strText, uint32_t& nValue)
{
    // Characters outside Latin-1 turn into '?', which is no hex digit, so they end the number just
    // as other stray text does.
    const std::string strLatin1 = strText.toLatin1().toStdString();
    unsigned int nRead = 0;
    if (std::sscanf(strLatin1.c_str(), g_decoderTables.scanFormat, &nRead) != 1 || SignificantHexDigits(strLatin1) > 8)
        return false;
    nValue = nRead;
    return true;
}

// The members are filled from the settings first, then the controls are created, then OnInitDialog
// copies the members into them. The controls must exist by that last step, since it looks them up
// by id and uses them at once.
CDisassemblerDlg::CDisassemblerDlg(CDisassemblerApp& app, QWidget* pParent) : QDialog(pParent), m_app(app)
{
    m_strOffset = QString::asprintf("%08x", m_app.m_nStartAddress);
    m_bLittleEndian = m_app.m_bLittleEndian != 0 ? 1 : 0;
    m_strSignatures = m_app.m_strSignatures;
    for (const char* pszPath : kIconPaths)
        m_hIcon.addFile(QString::fromLatin1(pszPath));
    // This replaces the window's whole set of flags, so each part of the frame that is wanted has
    // to be named.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    CreateDialogItems(*this, kMainDialog);
    OnInitDialog();
}

CDisassemblerDlg::~CDisassemblerDlg()
{
    // The worker must be gone before anything it posts to is.
    m_pJob.reset();
}

// Runs once, from the constructor, after the template's items exist. It shows the initial values,
// connects the buttons and makes a dropped file take the same path as a browsed one.
void CDisassemblerDlg::OnInitDialog()
{
    m_ctlProgress = qobject_cast<QProgressBar*>(GetDlgItem(IDC_PROGRESS));
    UpdateData(false);
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDC_BROWSE)), &QPushButton::clicked, this,
            &CDisassemblerDlg::OnBrowse);
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDOK)), &QPushButton::clicked, this,
            &CDisassemblerDlg::OnDisassemble);
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDCANCEL)), &QPushButton::clicked, this, &QDialog::reject);
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDC_ABOUT)), &QPushButton::clicked, this, &CDisassemblerDlg::OnAbout);
    setWindowIcon(m_hIcon);
    AcceptFileDrops(*this, [this](const QString& strPath) { FillFromImage(strPath); });
    // Escape must be caught before any control sees it, as key filtering does.
    qApp->installEventFilter(this);
    GetDlgItem(IDC_SOURCE_FILE)->setFocus();
}

// The leading :: is needed: inside the class this method's name hides the free function that does
// the search.
QWidget* CDisassemblerDlg::GetDlgItem(int nId) const
{
    return ::GetDlgItem(*this, nId);
}

// Copies all eight fields in one direction: true takes the controls into the members, false
// overwrites what the controls show. Handlers therefore call it with true before they read
// members, and with false after they change them. m_strDefFile has no control and is not part of
// the exchange.
void CDisassemblerDlg::UpdateData(bool bSaveAndValidate)
{
    const bool b = bSaveAndValidate;
    DDX_Text(*this, b, IDC_ASM_FILE, m_strAsmFile);
    DDX_Text(*this, b, IDC_END, m_strEnd);
    DDX_Text(*this, b, IDC_SOURCE_FILE, m_strSourceFile);
    DDX_Text(*this, b, IDC_START, m_strStart);
    DDX_Text(*this, b, IDC_LINES, m_nLines);
    DDX_Text(*this, b, IDC_OFFSET, m_strOffset);
    DDX_Check(*this, b, IDC_LITTLE_ENDIAN, m_bLittleEndian);
    DDX_Text(*this, b, IDC_SIGNATURES, m_strSignatures);
}

// Returns false, with strPath untouched, when the user cancels or nothing is selected.
bool CDisassemblerDlg::AskImagePath(QString& strPath)
{
    const QString strAllFiles = QStringLiteral("All files (*.*)");
    QFileDialog dlg(this);
    // Qt's own dialog is required, since the filter handler below works on the QFileSystemModel
    // inside it, which a native dialog does not offer.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("Binary files (*.bin)"), strAllFiles});
    // "*.*" means every file to the user, but matches only names with a dot
    // here: the all-files entry lists every file whatever its name.
    connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, strAllFiles](const QString& strFilter) {
        // The filter is widened after the dialog has applied its own pattern, because
        // filterSelected arrives once the entry is chosen. For the *.bin entry the dialog's
        // pattern is left alone.
        if (auto* pModel = dlg.findChild<QFileSystemModel*>(); pModel != nullptr && strFilter == strAllFiles)
            pModel->setNameFilters({QStringLiteral("*")});
    });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    strPath = dlg.selectedFiles().constFirst();
    return true;
}

void CDisassemblerDlg::ReportFileError(const CFileError& error)
{
    // Both texts go into one arg call, which fills %1 and %2 in a single pass. Chained calls would
    // treat a "%2" inside a file name as a place to fill.
    QMessageBox::critical(this, windowTitle(),
                          tr("%1\n\n%2.").arg(QtPath(error.FileName()), QString::fromLocal8Bit(error.Cause())));
}

void CDisassemblerDlg::OnBrowse()
{
    QString strPath;
    if (!AskImagePath(strPath))
        return;
    FillFromImage(strPath);
}

// Common path for the Browse button, a dropped file and the file from the command line. The length
// is read first, so a file that cannot be opened is reported while all the fields keep their
// values.
void CDisassemblerDlg::FillFromImage(const QString& strPath)
{
    uint32_t nLength = 0;
    int nErrno = 0;
    if (!ImageFileLength(LocalPath(strPath), nLength, nErrno)) {
        ReportFileError(CFileError(LocalPath(strPath), nErrno));
        return;
    }
    m_strPickedPath = strPath;
    m_strSourceFile = strPath;
    // The definition file's path is derived here from the picked file and has no field to edit, so
    // it changes with a pick, not when the Source File text is edited by hand.
    const QString strBase = QtPath(BaseName(LocalPath(strPath)));
    m_strAsmFile = strBase + QStringLiteral(".asm");
    m_strDefFile = strBase + QStringLiteral(".def");
    // Start with the whole file as a raw image. The end is the offset of the last byte, so a file
    // of 0x1000 bytes gives 00000000 to 00000FFF.
    m_strStart = QString::asprintf("%08X", 0u);
    m_strEnd = QString::asprintf("%08X", nLength - 1);
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutableFile(LocalPath(strPath), strProblem);
    // A recognised executable overrides the raw span and also sets base and byte order. For a raw
    // image those two keep their current values, as nothing in the file tells them.
    if (info.Recognised()) {
        m_strStart = QString::asprintf("%08X", info.nStart);
        m_strEnd = QString::asprintf("%08X", info.nEnd);
        m_strOffset = QString::asprintf("%08x", info.nBase);
        m_bLittleEndian = info.bLittleEndian ? 1 : 0;
    }
    GetDlgItem(IDC_SOURCE_FILE)->setToolTip(ExecutableToolTip(info, strProblem));
    UpdateData(false);
}

// Works on the members, so UpdateData(true) must have run before it. Each value starts from a
// fallback, the last run's span and the remembered base, and a field that does not scan keeps it:
// with an unreadable End, nEnd stays m_nEndOffset.
CDisassemblerDlg::SpanFields CDisassemblerDlg::ReadSpanFields() const
{
    SpanFields span{m_nStartOffset, m_nEndOffset, m_app.m_nStartAddress};
    ScanHexField(m_strStart, span.nStart);
    ScanHexField(m_strEnd, span.nEnd);
    ScanHexField(m_strOffset, span.nBase);
    return span;
}

void CDisassemblerDlg::OnDisassemble()
{
    UpdateData(true);
    const auto [nStart, nEnd, nBase] = ReadSpanFields();

    // The settings are saved before any of the checks below, so a press that starts no run still
    // remembers base, byte order and libraries.
    m_app.m_nStartAddress = nBase;
    m_app.m_bLittleEndian = m_bLittleEndian != 0 ? 1 : 0;
    m_app.m_strSignatures = m_strSignatures;
    m_app.SaveSettings();

    // One run at a time: while a job exists its span and byte order are in
    // use by its worker and by the hand-over, so a second press stops here.
    if (m_pJob)
        return;
    // Stored after the test for a running job, because OnJobProgress measures the bar against
    // these two and a second press must not move them under it.
    m_nStartOffset = nStart;
    m_nEndOffset = nEnd;
    SetByteOrder(m_bLittleEndian != 0);
    // The end must lie strictly above the start: 0x100 to 0x100 starts nothing, and so does an
    // empty file name. No message is shown.
    if (m_strAsmFile.isEmpty() || m_strSourceFile.isEmpty() || !(m_nEndOffset > m_nStartOffset))
        return;

    // This runs inside Qt's event loop, which no exception may cross: running
    // out of memory while the run is set up is reported as a failed run is,
    // and the job (whose listing is not started) goes.
    try {
        // Recognised again rather than kept from the pick, since the Source File field can be
        // edited by hand in between.
        std::string strProblem;
        const ExecutableInfo info = RecogniseExecutableFile(LocalPath(m_strSourceFile), strProblem);
        const std::vector<ExecutableSymbol> names = ExecutableNames(info);
        // The job gets this dialog as the place it posts its messages to, which is why the
        // destructor resets it before the rest of the dialog goes.
        m_pJob = std::make_unique<CDisassemblyJob>(LocalPath(m_strSourceFile), m_nStartOffset, m_nEndOffset, nBase,
                                                   LocalPath(m_strAsmFile), LocalPath(m_strDefFile), this);
        std::vector<SymbolName> library;
        std::string strFile, strCause;
        // This is the one caller that hands over image data already loaded, here by the job; the
        // context menu's commands pass null and a length of 0. A failed match is thrown so that it
        // shares the clean-up below.
        if (!MatchLibraryField(
                SignaturePaths(m_strSignatures),
                SpanOf(m_strSourceFile, m_nStartOffset, m_nEndOffset, nBase, m_bLittleEndian != 0, m_strDefFile), info,
                names, m_pJob->m_pData, m_pJob->ImageLength(), library, strFile, strCause))
            throw CFileError(strFile, 0, strCause);
        // After the definition file's names, which the job gave as it was built:
        // an address keeps the first name it gets.
        for (const SymbolName& name : WithLibraryNames(names, info, library))
            g_pLabels->SetName(name);
    } catch (const CFileError& error) {
        // Dropped before the report, because the message box runs its own event loop: by then
        // m_pJob is null again and the listing is discarded.
        DropUnstartedJob();
        ReportFileError(error);
        return;
    } catch (const std::bad_alloc&) {
        // Letting the job go first also gives back its memory before the report has to allocate
        // its texts.
        DropUnstartedJob();
        ReportFileError(COutOfMemory("loading"));
        return;
    }
    m_ctlProgress->setRange(0, 100);
    // Last of all, so that every name is in the label table before the first pass begins.
    m_pJob->StartPass(1);
}

// Undoes a set-up that failed. The job may not exist yet, as when memory runs out before or during
// its construction. The listing is discarded while the job that owns it still lives.
void CDisassemblerDlg::DropUnstartedJob()
{
    if (!m_pJob)
        return;
    m_pJob->DiscardListing();
    m_pJob.reset();
}

// Wraps the context menu's commands, which run inside Qt's event loop, where no exception may
// cross. The work runs in the calling thread and has finished when this returns. Exceptions other
// than bad_alloc pass through.
void CDisassemblerDlg::ReportingOutOfMemory(const char* pszStage, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        ReportFileError(COutOfMemory(pszStage));
    }
}

void CDisassemblerDlg::OnWriteAssemblerSource()
{
    ReportingOutOfMemory("assembler source", [this] { WriteAssemblerSource(); });
}

void CDisassemblerDlg::OnWriteProject()
{
    ReportingOutOfMemory("project", [this] { WriteProject(); });
}

void CDisassemblerDlg::OnSuggestDefinitions()
{
    ReportingOutOfMemory("suggestion", [this] { SuggestDefinitions(); });
}

void CDisassemblerDlg::OnExportSymbols()
{
    ReportingOutOfMemory("export", [this] { ExportSymbols(); });
}

// Shared by WriteAssemblerSource and WriteProject. False means there is nothing to do, with no
// message, and the fields may then be partly filled. Unlike OnDisassemble it leaves
// m_nStartOffset, m_nEndOffset and the saved settings alone, so it does not disturb a running
// job's progress.
bool CDisassemblerDlg::ReadRunFields(RunFields& fields)
{
    UpdateData(true);
    const SpanFields span = ReadSpanFields();
    fields.nStart = span.nStart;
    fields.nEnd = span.nEnd;
    fields.nBase = span.nBase;
    fields.bLittleEndian = m_bLittleEndian != 0;
    if (m_strSourceFile.isEmpty() || !(fields.nEnd > fields.nStart))
        return false;
    fields.strImage = LocalPath(m_strSourceFile);
    // With an error_code the test does not throw on a failed lookup; strDef then stays empty and
    // the work goes on without a definition file.
    std::error_code ec;
    if (!m_strDefFile.isEmpty() && std::filesystem::is_regular_file(LocalPath(m_strDefFile), ec))
        fields.strDef = LocalPath(m_strDefFile);
    return true;
}

// Runs to its end without a CDisassemblyJob and posts no messages, so the progress bar does not
// move. Failures come back as a file and a cause and end in ReportFileError.
void CDisassemblerDlg::WriteAssemblerSource()
{
    RunFields fields;
    if (!ReadRunFields(fields))
        return;
    gas::GasJob job;
    job.nStart = fields.nStart;
    job.nEnd = fields.nEnd;
    job.nBase = fields.nBase;
    job.bLittleEndian = fields.bLittleEndian;
    job.strImage = fields.strImage;
    job.strOutput = BaseName(job.strImage) + ".s";
    job.strDef = fields.strDef;
    std::string strFile, strCause;
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutableFile(job.strImage, strProblem);
    std::vector<SymbolName> library;
    if (!MatchLibraryField(SignaturePaths(m_strSignatures),
                           SpanOf(m_strSourceFile, job.nStart, job.nEnd, job.nBase, job.bLittleEndian, m_strDefFile),
                           info, {}, nullptr, 0, library, strFile, strCause)) {
        ReportFileError(CFileError(strFile, 0, strCause));
        return;
    }
    // The loop takes the names by non-const reference so that their strings can be moved; library
    // is not used again afterwards.
    for (SymbolName& s : library)
        job.names.emplace_back(s.nAddress, std::move(s.strName));
    if (!gas::RunGasJob(job, strFile, strCause))
        ReportFileError(CFileError(strFile, 0, strCause));
}

void CDisassemblerDlg::WriteProject()
{
    RunFields fields;
    if (!ReadRunFields(fields))
        return;
    project::ImageSplit split;
    split.strDir = BaseName(fields.strImage) + ".project";
    split.strImage = fields.strImage;
    split.nStart = fields.nStart;
    split.nEnd = fields.nEnd;
    split.nBase = fields.nBase;
    split.bLittleEndian = fields.bLittleEndian;
    split.strDef = fields.strDef;
    // The executable's names, and its header rebuilt by the project, as the batch front end has them.
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutableFile(split.strImage, strProblem);
    // The executable's names go in first and the libraries' are appended after them below, so the
    // list keeps that order.
    for (const ExecutableSymbol& name : ExecutableNames(info))
        split.names.emplace_back(name.nAddress, name.strName);
    std::string strFile, strCause;
    std::vector<SymbolName> library;
    if (!MatchLibraryField(
            SignaturePaths(m_strSignatures),
            SpanOf(m_strSourceFile, split.nStart, split.nEnd, split.nBase, split.bLittleEndian, m_strDefFile), info, {},
            nullptr, 0, library, strFile, strCause)) {
        ReportFileError(CFileError(strFile, 0, strCause));
        return;
    }
    for (SymbolName& s : library)
        split.names.emplace_back(s.nAddress, std::move(s.strName));
    // Console executables are told apart first; any other recognised format counts as ELF, and an
    // unrecognised file is raw.
    split.format = info.format == ExecutableFormat::ConsoleExe ? gas::SegmentFormat::ConsoleExe
                   : info.Recognised()                         ? gas::SegmentFormat::Elf
                                                               : gas::SegmentFormat::Raw;
    // Asked before the request is built, so that a directory that is not accepted ends the command
    // early, with nothing split.
    if (!project::AcceptsSplit(split.strDir, strFile, strCause)) {
        ReportFileError(CFileError(strFile, 0, strCause));
        return;
    }
    project::SplitRequest request;
    std::vector<std::string> notes;
    if (!project::RequestForImage(split, request, strCause)) {
        // RequestForImage gives back a cause but no file name, so the project's directory stands
        // in for it in the report.
        ReportFileError(CFileError(split.strDir, 0, strCause));
        return;
    }
    // The result is kept rather than tested at once, so that the notes are shown whether the split
    // worked or not, ahead of the error if there is one.
    const bool bOk = project::SplitProject(request, notes, strFile, strCause);
    if (!notes.empty()) {
        QString strNotes;
        for (const std::string& strNote : notes)
            strNotes += QString::fromLocal8Bit(strNote.c_str()) + QLatin1Char('\n');
        // Each note was added with a newline after it; trimming removes the last one.
        QMessageBox::warning(this, windowTitle(), strNotes.trimmed());
    }
    if (!bOk)
        ReportFileError(CFileError(strFile, 0, strCause));
}

// Reads the fields itself rather than through ReadRunFields, and writes its result to a file of
// its own. Like the other context menu commands it returns silently when there is no source file
// or the span is empty.
void CDisassemblerDlg::SuggestDefinitions()
{
    UpdateData(true);
    if (m_strSourceFile.isEmpty())
        return;
    gas::SuggestFiles files;
    const SpanFields span = ReadSpanFields();
    files.nStart = span.nStart;
    files.nEnd = span.nEnd;
    files.nBase = span.nBase;
    if (!(files.nEnd > files.nStart))
        return;
    files.bLittleEndian = m_bLittleEndian != 0;
    files.strImage = LocalPath(m_strSourceFile);
    // Beside the image and never the user's own .def, which it only reads.
    files.strOutput = BaseName(files.strImage) + ".suggested.def";
    const std::string strDef = LocalPath(m_strDefFile);
    // stat follows symbolic links, so a link to a regular file is accepted as the definition file,
    // while a missing file or a directory leaves strDef empty.
    struct stat st {};
    if (!strDef.empty() && ::stat(strDef.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        files.strDef = strDef;
    // An executable's names, entry point and $gp, as the batch front end
    // takes them; the span is the fields'.
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutableFile(files.strImage, strProblem);
    std::vector<SymbolName> library;
    std::string strFile, strCause;
    const std::vector<ExecutableSymbol> names = ExecutableNames(info);
    if (!MatchLibraryField(
            SignaturePaths(m_strSignatures),
            SpanOf(m_strSourceFile, files.nStart, files.nEnd, files.nBase, files.bLittleEndian, QtPath(files.strDef)),
            info, names, nullptr, 0, library, strFile, strCause)) {
        ReportFileError(CFileError(strFile, 0, strCause));
        return;
    }
    // Two lists go along: names holds the executable's names combined with the libraries', while
    // added repeats just the libraries' matches, so the two origins can still be told apart.
    for (const SymbolName& name : WithLibraryNames(names, info, library))
        files.names.push_back({name.nAddress, name.strName});
    for (const SymbolName& name : library)
        files.added.push_back({name.nAddress, name.strName});
    // The values are copied whatever the flags say, so it is the flags that tell whether they
    // count. A $gp of 0 is taken as none.
    files.bHasEntry = info.Recognised() && info.bHasEntry;
    files.nEntry = info.nEntry;
    files.bHasGp = info.Recognised() && info.nGp != 0;
    files.nGp = info.nGp;
    gas::SuggestCounts counts;
    if (!gas::SuggestToFile(files, strFile, strCause, &counts)) {
        QMessageBox::critical(this, windowTitle(),
                              QtPath(strFile) + QStringLiteral(": ") + QString::fromLocal8Bit(strCause.c_str()));
        return;
    }
    QMessageBox::information(this, windowTitle(),
                             QStringLiteral("%1 written: %2 CODE, %3 FTABLE and %4 STRING regions and %5 names added; "
                                            "%6 regions and %7 names of the definition file and the executable kept.")
                                 .arg(QtPath(files.strOutput))
                                 .arg(counts.nCode)
                                 .arg(counts.nTables)
                                 .arg(counts.nStrings)
                                 .arg(counts.nLabels)
                                 .arg(counts.nKeptRegions)
                                 .arg(counts.nKeptLabels));
}

// Takes one span and one set of names and asks for two outputs in a single job, a symbol address
// list and an ELF file, both named from the image's base name.
void CDisassemblerDlg::ExportSymbols()
{
    UpdateData(true);
    exports::ExportJob job;
    const SpanFields span = ReadSpanFields();
    job.nStart = span.nStart;
    job.nEnd = span.nEnd;
    job.nBase = span.nBase;
    job.bLittleEndian = m_bLittleEndian != 0;
    if (m_strSourceFile.isEmpty() || !(job.nEnd > job.nStart))
        return;
    job.strImage = LocalPath(m_strSourceFile);
    const std::string strBase = BaseName(job.strImage);
    job.outputs = {{exports::ExportFormat::SymbolAddrs, strBase + ".symbol_addrs.txt"},
                   {exports::ExportFormat::Elf, strBase + ".elf"}};
    std::error_code ec;
    if (!m_strDefFile.isEmpty() && std::filesystem::is_regular_file(LocalPath(m_strDefFile), ec))
        job.strDef = LocalPath(m_strDefFile);
    // An executable's names, entry point and $gp, as a listing run gets them.
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutableFile(job.strImage, strProblem);
    const std::vector<ExecutableSymbol> names = ExecutableNames(info);
    std::vector<SymbolName> library;
    std::string strFile, strCause;
    if (!MatchLibraryField(SignaturePaths(m_strSignatures),
                           SpanOf(m_strSourceFile, job.nStart, job.nEnd, job.nBase, job.bLittleEndian, m_strDefFile),
                           info, names, nullptr, 0, library, strFile, strCause)) {
        ReportFileError(CFileError(strFile, 0, strCause));
        return;
    }
    job.names = WithLibraryNames(names, info, library);
    // Entry and $gp are set when the executable supplies them; for a raw image both keep the job's
    // initial state.
    if (info.Recognised() && info.bHasEntry)
        job.entry = info.nEntry;
    if (info.Recognised() && info.nGp != 0)
        job.gp = info.nGp;
    if (!exports::RunExportJob(job, strFile, strCause))
        ReportFileError(CFileError(strFile, 0, strCause));
}

void CDisassemblerDlg::OnAbout()
{
    CAboutDlg dlgAbout(this);
    dlgAbout.exec();
}

void CDisassemblerDlg::OnSysCommand(unsigned nId)
{
    // The low four bits of a system command are reserved by the dialog manager's convention and
    // masked off, so 0x0013 would match an id of 0x0010. IDM_ABOUTBOX must therefore have those
    // bits clear and fit in 16 bits.
    if ((nId & 0xFFF0) == IDM_ABOUTBOX)
        OnAbout();
}

// Queues the message and returns at once, so the job's worker may call it: the handler runs later
// in the dialog's own thread, where widgets may be touched. With the dialog as context object, Qt
// discards calls still pending when it is destroyed.
void CDisassemblerDlg::PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam)
{
    QMetaObject::invokeMethod(
        this, [this, nMessage, wParam, lParam] { OnJobMessage(nMessage, wParam, lParam); }, Qt::QueuedConnection);
}

// Runs in the dialog's thread, from the queued call. The handler's return value is not used, as a
// posted message has no one waiting for it.
void CDisassemblerDlg::OnJobMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam)
{
    for (const MessageMapEntry& entry : kJobMessageMap) {
        if (entry.nMessage == nMessage) {
            (this->*entry.pfnHandler)(wParam, lParam);
            return;
        }
    }
}

// The line count arrives in wParam. It needs no job to be shown, so unlike OnJobProgress there is
// no test for one.
intptr_t CDisassemblerDlg::OnJobLines(uintptr_t wParam, intptr_t)
{
    m_nLines = static_cast<int32_t>(wParam);
    UpdateData(false);
    return 0;
}

intptr_t CDisassemblerDlg::OnJobProgress(uintptr_t wParam, intptr_t lParam)
{
    // Messages are queued, so one can arrive after its job has been dropped.
    if (!m_pJob)
        return 0;
    switch (HandleJobProgress(*m_pJob, wParam, lParam, m_nStartOffset, m_nEndOffset)) {
    case ProgressAction::Progress:
        m_ctlProgress->setValue(ProgressBarPosition(static_cast<uint32_t>(wParam), m_nStartOffset, m_nEndOffset));
        break;
    case ProgressAction::Pass2Started: m_ctlProgress->setRange(0, 100); break;
    case ProgressAction::Finished:
        FinishListing();
        // Closing is queued, so this handler finishes before the dialog's loop ends. The job stays
        // in place until the dialog is destroyed, which also keeps a late press of the Disassemble
        // button from starting another run.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        break;
    case ProgressAction::Failed:
        // Nothing half-written is published: the previous listing stays.
        m_pJob->StopWorker();
        // Discarded after the worker has stopped, so nothing is still writing to the listing. The
        // job itself must stay, since the next line takes the error from it.
        m_pJob->DiscardListing();
        ReportFileError(m_pJob->FailureError());
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        break;
    }
    return 0;
}

void CDisassemblerDlg::FinishListing()
{
    // The listing is closed here rather than when the dialog goes, so that a
    // write that failed on the way is reported instead of lost.
    m_pJob->StopWorker();
    // Closing is where buffered output can still fail, for example on a full disk. The path and
    // errno are read from the job, which is still alive here.
    if (!m_pJob->CloseListing())
        ReportFileError(CFileError(m_pJob->ListingPath(), m_pJob->ListingErrno()));
}

// Returning true swallows the event. The filter sits on the application and sees events for all
// its objects, so the window test limits it to this dialog's widgets: Escape still closes the
// About box, the file dialog and message boxes, which are windows of their own.
bool CDisassemblerDlg::PreTranslateMessage(QObject* pTarget, QEvent* pEvent)
{
    const QEvent::Type type = pEvent->type();
    // The three types let through are all QKeyEvents, which makes the static_cast below valid.
    // ShortcutOverride is included because Qt sends it ahead of the key press itself.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* pWidget = qobject_cast<QWidget*>(pTarget);
    return pWidget != nullptr && pWidget->window() == this && static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape;
}

bool CDisassemblerDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    return PreTranslateMessage(pWatched, pEvent) || QDialog::eventFilter(pWatched, pEvent);
}

void CDisassemblerDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // The window manager owns the system menu here, so its About item lives
    // in the dialog's own context menu.
    const QString strAboutMenu = QString::fromLatin1(kStrAboutMenuItem);
    // The menu can live on the stack because exec blocks until it closes. Its commands remain
    // available while a listing job runs.
    QMenu menu(this);
    menu.addAction(QStringLiteral("Write assembler source..."), this, [this] { OnWriteAssemblerSource(); });
    menu.addAction(QStringLiteral("Write project..."), this, [this] { OnWriteProject(); });
    menu.addAction(QStringLiteral("Suggest definitions..."), this, [this] { OnSuggestDefinitions(); });
    menu.addAction(QStringLiteral("Export symbols..."), this, [this] { OnExportSymbols(); });
    // An empty text in the resources leaves the About item out instead of adding a blank entry.
    if (!strAboutMenu.isEmpty())
        menu.addAction(strAboutMenu, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    menu.exec(pEvent->globalPos());
}
