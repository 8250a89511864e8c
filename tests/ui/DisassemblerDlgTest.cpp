// The main dialog: its fields, Browse, Disassemble, whole runs, progress, keys and the program's start.
#include "UiTestSupport.h"

#include "../ExecutableFixture.h"

#include "decoder/DecoderTables.h"
#include "job/DisassemblyJob.h"
#include "platform/FileError.h"
#include "ui/CommandLine.h"
#include "ui/DialogTemplate.h"
#include "ui/DisassemblerApp.h"
#include "ui/DisassemblerDlg.h"
#include "ui/res/Resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

// The dialog with its file-open dialog and error box answered by the test.
class CTestDlg : public CDisassemblerDlg {
public:
    using CDisassemblerDlg::CDisassemblerDlg;
    // The path the next Browse is answered with. Left empty it stands for a cancelled dialog,
    // since AskImagePath then returns false.
    QString m_strAnswer;
    // One "file | cause" entry per reported error, oldest first. Tests compare the list or its
    // size, so a report too many fails them as a missing one does.
    QStringList m_errors;
    // The real file-open dialog, for the tests of the dialog itself.
    bool AskTheUser(QString& strPath) { return CDisassemblerDlg::AskImagePath(strPath); }

protected:
    // Replaces the modal file dialog, which would otherwise hold Press until someone answered it.
    // The return value follows the rule of the real dialog: false means nothing was picked.
    bool AskImagePath(QString& strPath) override
    {
        strPath = m_strAnswer;
        return !strPath.isEmpty();
    }
    // Records the error and returns at once, so no modal box needs an answer and a failed run
    // comes straight back to the test.
    void ReportFileError(const CFileError& error) override
    {
        m_errors << QString::fromStdString(error.FileName() + " | " + error.Cause());
    }
};

// Gives a null pointer when nId names a control that is not a line edit. The callers use the
// result unchecked, so nId must be an edit field of the template.
QLineEdit* Edit(const QWidget& dlg, int nId)
{
    return qobject_cast<QLineEdit*>(GetDlgItem(dlg, nId));
}

QCheckBox* LittleEndianBox(const QWidget& dlg)
{
    return qobject_cast<QCheckBox*>(GetDlgItem(dlg, IDC_LITTLE_ENDIAN));
}

// The click is delivered before this returns, so the button's handler has run by then. What the
// handler leaves to the event loop, such as the end of a job, has not happened yet.
void Press(const QWidget& dlg, int nId)
{
    QTest::mouseClick(qobject_cast<QPushButton*>(GetDlgItem(dlg, nId)), Qt::LeftButton);
}

// Big-endian words that make branches and jumps into the image, so the
// listing has labels and reference comments.
QByteArray SampleImage(int nWords)
{
    // The seven words repeat, so nWords of 8 gives 32 bytes whose last word is the first again.
    // Backward branches need some image before them: 1000FFFB at offset 4 points before the start,
    // while its repeat at 20 goes to 24 - 14 = 10 (hex).
    QByteArray bytes;
    for (int i = 0; i < nWords; ++i) {
        const uint32_t words[] = {0x27BDFFE8, 0x1000FFFB, 0x0C004010, 0x00000000, 0x8FBF0010, 0x1420FFF0, 0x03E00008};
        const uint32_t w = words[i % 7];
        // The narrowing cast keeps the low eight bits. For 27BDFFE8 the shifts by 24, 16, 8 and 0
        // append 27, BD, FF and E8, big-endian whatever the host's own order.
        bytes.append(static_cast<char>(w >> 24)).append(static_cast<char>(w >> 16));
        bytes.append(static_cast<char>(w >> 8)).append(static_cast<char>(w));
    }
    return bytes;
}

// Runs the batch front end on the same inputs; returns its listing.
QByteArray BatchListing(const QString& strImage, const QString& strStart, const QString& strEnd, const QString& strBase,
                        bool bLittle, const QString& strDef, const QString& strOut)
{
    // strOut must not be the listing the dialog wrote, or the caller would compare a file with
    // itself. The tests give it a name of its own, batch.asm.
    QStringList args = {"-q", "-s", strStart, "-e", strEnd, "-b", strBase, "-o", strOut};
    if (bLittle)
        args << "-l";
    // Browse derives a .def name whether or not the file exists, so the option is passed just when
    // there is something to read. Both front ends then work with the same definitions.
    if (QFile::exists(strDef))
        args << "-d" << strDef;
    args << strImage;
    QProcess cli;
    cli.start(QStringLiteral(VORENTIX_CLI), args);
    // The exit code means something only once the process has finished, hence the order of the two
    // conditions. A failure is merely logged here; the caller's comparison of listings decides the
    // test.
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0)
        qWarning() << "vorentix-cli failed:" << cli.readAllStandardError();
    return ReadWholeFile(strOut);
}

// A writer's temporaries are hidden files beside its output.
QStringList HiddenFiles(const QString& strFolder)
{
    // QDir::Hidden adds the hidden files to the plain ones and does not select them, so the filter
    // on a leading dot does the selecting.
    return QDir(strFolder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a partner ending
// in _data runs once for each row of that table. The class has no fields, but tests still share
// what belongs to the process: the decoder tables, the resource limits and the current directory.
// A test that changes a limit or the directory puts it back before its checks, because a failed
// QCOMPARE or QVERIFY returns from the slot at once.
class DisassemblerDlgTest : public QObject {
    Q_OBJECT
private slots:
    void templateAndFirstRun();
    void storedSettingsShow();
    void browseDerivesNames_data();
    void browseDerivesNames();
    void browseReportsAnUnreadableFile();
    void fileChooserAllFilesShowsNamesWithoutADot();
    void browseFillsTheFieldsFromAnExecutable_data();
    void browseFillsTheFieldsFromAnExecutable();
    void scanHexField_data();
    void scanHexField();
    void refusedPressesStillStoreTheSettings_data();
    void refusedPressesStillStoreTheSettings();
    void jobThatCannotBeMadeIsReported();
    void wholeRunMatchesTheBatchFrontEnd_data();
    void wholeRunMatchesTheBatchFrontEnd();
    void secondPressWhileRunningIsRefused();
    void progressArithmetic_data();
    void progressArithmetic();
    void lineCountRewritesTheFields();
    void escapeDoesNothingAndEnterPressesDisassemble();
    void aboutFromTheMenuItem();
    void assemblerSourceFromTheMenuItem();
    void suggestionFromTheMenuItemNamesTheEntryPoint();
    void exportSymbolsFromTheMenuItem();
    void signaturesFieldNamesLibraryFunctionsInEveryRun();
    void projectFromTheMenuItem();
    void menuWritersReportOutOfMemory_data();
    void menuWritersReportOutOfMemory();
    void fileSizeLimitIsReportedNotFatal();
    void programEndsWhenTheListingIsComplete();
    void commandLine_data();
    void commandLine();
    void fileOnTheCommandLineIsPickedAsBrowsePicksIt();
    void programAnswersHelpAndRefusesBadArguments();
};

void DisassemblerDlgTest::templateAndFirstRun()
{
    // The store is declared first here and in the other tests, so it exists before the settings
    // are loaded and is destroyed after the dialog and the application that use it.
    CScratchStore store;
    CDisassemblerApp app;
    app.LoadSettings();
    CTestDlg dlg(app);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("MIPS32 disassembler"));
    QCOMPARE(Edit(dlg, IDC_OFFSET)->text(), QStringLiteral("00000000"));
    QVERIFY(!LittleEndianBox(dlg)->isChecked());
    QCOMPARE(Edit(dlg, IDC_LINES)->text(), QStringLiteral("0"));
    QVERIFY(Edit(dlg, IDC_LINES)->isReadOnly());
    for (int nId : {IDC_SOURCE_FILE, IDC_ASM_FILE, IDC_START, IDC_END})
        QCOMPARE(Edit(dlg, nId)->text(), QString());
    QVERIFY(qobject_cast<QPushButton*>(GetDlgItem(dlg, IDOK))->isDefault());

    // Tab visits the Tab stops in template order, and only those.
    dlg.show();
    // Focus and Tab depend on the window being active. Without the wait the first focusWidget()
    // could still be null.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(QApplication::focusWidget(), GetDlgItem(dlg, IDC_SOURCE_FILE));
    QList<QWidget*> order;
    // The widget is noted before Tab leaves it, so six rounds record six stops. The sixth Tab must
    // bring focus back to Source File, which shows that the read-only line count and the buttons
    // are not stops.
    for (int i = 0; i < 6; ++i) {
        order << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QList<QWidget*> expected = {GetDlgItem(dlg, IDC_SOURCE_FILE), GetDlgItem(dlg, IDC_ASM_FILE),
                                      GetDlgItem(dlg, IDC_START),       GetDlgItem(dlg, IDC_END),
                                      GetDlgItem(dlg, IDC_OFFSET),      GetDlgItem(dlg, IDC_LITTLE_ENDIAN)};
    QCOMPARE(order, expected);
    QCOMPARE(QApplication::focusWidget(), GetDlgItem(dlg, IDC_SOURCE_FILE));
}

void DisassemblerDlgTest::storedSettingsShow()
{
    CScratchStore store;
    // The flag is stored as 7 to show that a nonzero value other than 1 also checks the box. After
    // a press it must come back as 1, so the stored number is normalised and not passed through.
    store.WriteStore("Windows Registry Editor Version 5.00\n\n"
                     "[HKEY_CURRENT_USER\\Software\\Quillane\\Tessavo\\Settings]\n"
                     "\"StartAddress\"=dword:bfc00000\n\"Little Endian\"=dword:00000007\n");
    CDisassemblerApp app;
    app.LoadSettings();
    CTestDlg dlg(app);
    QCOMPARE(Edit(dlg, IDC_OFFSET)->text(), QStringLiteral("bfc00000"));
    QVERIFY(LittleEndianBox(dlg)->isChecked());
    Press(dlg, IDOK); // refused (no files), but the settings are stored: the flag as 1
    QVERIFY(store.StoreText().contains("\"Little Endian\"=dword:00000001\n"));
    QVERIFY(store.StoreText().contains("\"StartAddress\"=dword:bfc00000\n"));
}

void DisassemblerDlgTest::browseDerivesNames_data()
{
    // The rows fix two rules. A trailing ".bin" is dropped once and in lower case only, and other
    // names keep their ending. End is the offset of the last byte in eight upper-case digits, so
    // 0x1234 bytes give 00001233.
    QTest::addColumn<QString>("picked");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("asmFile");
    QTest::addColumn<QString>("defFile");
    QTest::addColumn<QString>("end");
    QTest::newRow("cabin.bin") << "cabin.bin" << 0x1234 << "cabin.asm"
                               << "cabin.def"
                               << "00001233";
    QTest::newRow("boot.rom") << "boot.rom" << 16 << "boot.rom.asm"
                              << "boot.rom.def"
                              << "0000000F";
    // ".BIN" in capitals is not the ending that gets dropped, so the new ending is added to the
    // whole name. One byte makes offset 0 the last one.
    QTest::newRow("A.BIN") << "A.BIN" << 1 << "A.BIN.asm"
                           << "A.BIN.def"
                           << "00000000";
    // Of two ".bin" endings one goes. The empty file shows the wrap: length 0 less 1 in 32 bits is
    // FFFFFFFF.
    QTest::newRow("x.bin.bin") << "x.bin.bin" << 0 << "x.bin.asm"
                               << "x.bin.def"
                               << "FFFFFFFF";
}

void DisassemblerDlgTest::browseDerivesNames()
{
    QFETCH(QString, picked);
    QFETCH(int, length);
    QFETCH(QString, asmFile);
    QFETCH(QString, defFile);
    QFETCH(QString, end);
    CScratchStore store;
    const QString strFolder = store.Folder() + "/img/";
    QDir().mkpath(strFolder);
    // Zero bytes hold no executable header, so Browse treats the file as a raw image: Start is 0
    // and the base is the application's, not one taken from the file.
    WriteWholeFile(strFolder + picked, QByteArray(length, '\0'));
    CDisassemblerApp app;
    app.m_nStartAddress = 0xBFC00000;
    CTestDlg dlg(app);
    Edit(dlg, IDC_OFFSET)->setText("12345678"); // unsaved: Browse shows the field's value again
    dlg.m_strAnswer = strFolder + picked;
    Press(dlg, IDC_BROWSE);
    QCOMPARE(Edit(dlg, IDC_SOURCE_FILE)->text(), strFolder + picked);
    QCOMPARE(dlg.m_strPickedPath, strFolder + picked);
    QCOMPARE(Edit(dlg, IDC_ASM_FILE)->text(), strFolder + asmFile);
    QCOMPARE(dlg.m_strDefFile, strFolder + defFile);
    QCOMPARE(Edit(dlg, IDC_START)->text(), QStringLiteral("00000000"));
    QCOMPARE(Edit(dlg, IDC_END)->text(), end);
    QCOMPARE(Edit(dlg, IDC_OFFSET)->text(), QStringLiteral("bfc00000"));
    QVERIFY(dlg.m_errors.isEmpty());
}

void DisassemblerDlgTest::browseReportsAnUnreadableFile()
{
    CScratchStore store;
    CDisassemblerApp app;
    CTestDlg dlg(app);
    // Typed text that must still be there after both failures: a file that cannot be read changes
    // none of the fields.
    Edit(dlg, IDC_START)->setText("typed");
    // Two ways to fail: a path that does not exist and one that exists but is a folder. The second
    // shows that finding the path is not enough for Browse to accept it.
    for (const QString& strPath : {store.Folder() + "/missing.bin", store.Folder()}) {
        dlg.m_strAnswer = strPath;
        Press(dlg, IDC_BROWSE);
    }
    QCOMPARE(dlg.m_errors, QStringList({store.Folder() + "/missing.bin | No such file or directory",
                                        store.Folder() + " | Is a directory"}));
    QCOMPARE(Edit(dlg, IDC_START)->text(), QStringLiteral("typed"));
    QCOMPARE(Edit(dlg, IDC_SOURCE_FILE)->text(), QString());
    QCOMPARE(dlg.m_strDefFile, QString());
}

// The console's executables are named SLUS_123.45 or MAIN: "All files (*.*)"
// lists them all, as its text promises, where Qt would read "*.*" as names
// with a dot.
void DisassemblerDlgTest::fileChooserAllFilesShowsNamesWithoutADot()
{
    CScratchStore store;
    const QString strDir = store.Folder() + "/disc";
    QVERIFY(QDir().mkpath(strDir));
    for (const char* pszName : {"MAIN", "SLUS_123.45", "game.bin"})
        WriteWholeFile(strDir + "/" + pszName, "x");
    CDisassemblerApp app;
    CTestDlg dlg(app);
    QStringList filters, shownFirst, shownAll;
    // The timer is set before the dialog opens because AskTheUser returns only when the dialog
    // closes. The lambda runs inside the dialog's own event loop, and its captures by reference
    // stay valid as this function is still waiting.
    QTimer::singleShot(0, [&] {
        auto* pChooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (pChooser == nullptr)
            return;
        filters = pChooser->nameFilters();
        pChooser->setDirectory(strDir);
        // The model, the type list and the name field are found as children of the dialog, which
        // works with the dialog Qt draws itself. A native one would have no such children.
        auto* pModel = pChooser->findChild<QFileSystemModel*>();
        auto shown = [&] {
            QStringList names;
            // QFileSystemModel reads a folder in the background, so rows turn up some time after
            // setDirectory. That is why the list is polled before it is taken; when the wait times
            // out, the comparisons at the end show what was missing.
            const QModelIndex root = pModel->index(strDir);
            for (int i = 0; i < pModel->rowCount(root); ++i)
                names << pModel->index(i, 0, root).data().toString();
            // Sorted, so the comparison does not depend on the order in which the model lists the
            // files.
            names.sort();
            return names;
        };
        (void)QTest::qWaitFor([&] { return !shown().isEmpty(); }, 5000);
        shownFirst = shown();
        // The user picks the second entry.
        auto* pTypes = pChooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // A key press makes the combo box emit activated, as a user's choice does. Setting the
        // index from code would not, and the filter would stay on the first entry.
        QTest::keyClick(pTypes, Qt::Key_Down);
        (void)QTest::qWaitFor([&] { return shown().size() == 3; }, 5000);
        shownAll = shown();
        auto* pName = pChooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        pName->setText(QStringLiteral("MAIN"));
        // Return accepts the dialog, which ends its event loop and lets AskTheUser return with the
        // typed name.
        QTest::keyClick(pName, Qt::Key_Return);
    });
    QString strPicked;
    QVERIFY(dlg.AskTheUser(strPicked));
    QCOMPARE(filters, QStringList({"Binary files (*.bin)", "All files (*.*)"}));
    QCOMPARE(shownFirst, QStringList({"game.bin"}));
    QCOMPARE(shownAll, QStringList({"MAIN", "SLUS_123.45", "game.bin"}));
    // Canonical paths are compared because the dialog may give the same file by another spelling,
    // for instance where the scratch folder is reached through a symbolic link.
    QCOMPARE(QFileInfo(strPicked).canonicalFilePath(), QFileInfo(strDir + "/MAIN").canonicalFilePath());
}

void DisassemblerDlgTest::browseFillsTheFieldsFromAnExecutable_data()
{
    QTest::addColumn<QString>("kind"); // console, console-bad, raw, elf-big, elf-little
    QTest::addColumn<QString>("tip");  // the start of the Source File field's tooltip
    QTest::addColumn<QString>("name"); // a name the run gives, "" for none
    QTest::newRow("console executable") << "console"
                                        << "executable: text 0x800 bytes at 80010000"
                                        << "; entrypoint\r\n80010000 ";
    // The tooltip names the reason the header was not used. The file is then listed like any raw
    // image, header bytes included, and the entry point's name must not appear.
    QTest::newRow("header failing its checks") << "console-bad"
                                               << "read as a raw image: the executable header gives"
                                               << "";
    // An empty tip is a check of its own: for a raw image the tooltip must be empty, not merely
    // unchecked.
    QTest::newRow("raw image") << "raw"
                               << ""
                               << "";
    QTest::newRow("ELF, big-endian") << "elf-big"
                                     << "ELF executable (big-endian): 0x30 bytes at 80010000"
                                     << "; start\r\n80010000 ";
    // An object file is not linked, so its code has no address yet and the listing counts from 0.
    // That puts helper at 00000014.
    QTest::newRow("ELF object, little-endian") << "elf-little"
                                               << "ELF object (little-endian): .text 0x20 bytes"
                                               << "; helper\r\n00000014 ";
}

// Browse fills Start, End, Offset and Little Endian from the file, the field
// says what it found, and the run names what the batch front end names.
void DisassemblerDlgTest::browseFillsTheFieldsFromAnExecutable()
{
    QFETCH(QString, kind);
    QFETCH(QString, tip);
    QFETCH(QString, name);
    CScratchStore store;
    QString strImage = store.Folder() + "/prog.bin";
    exe_fixture::ConsoleExe exe;
    // The second word is a call: 0C004004 holds word number 4004, which times four is 10010, so
    // from 80010000 it goes to 80010010, the fifth word here. The listing thus has a call inside
    // the image.
    exe.text = {0x27BDFFE8, 0x0C004004, 0x00000000, 0x1000FFFF, 0x03E00008};
    if (kind == "console-bad")
        exe.nTextSize = 0;
    if (kind.startsWith("elf")) {
        if (!exe_fixture::ToolsPresent())
            QSKIP("mipsel-linux-gnu-as/ld not found; install binutils-mipsel-linux-gnu");
        strImage = QString::fromStdString(
            exe_fixture::Build(store.Folder().toStdString(), kind == "elf-big", kind == "elf-little"));
        QVERIFY(!strImage.isEmpty());
    } else {
        WriteWholeFile(strImage, kind == "raw" ? SampleImage(8) : QByteArray::fromStdString(exe.Bytes()));
    }
    // "console-bad" is left out by the exact comparison: its header is refused, so the checks for
    // a raw image apply to it.
    const bool bRecognised = kind == "console" || kind.startsWith("elf");
    // For the raw kinds this says nothing about the file. It makes the stored flag 0 below, and
    // Browse must leave that setting alone, so the box is then expected to be unchecked.
    const bool bLittle = kind != "elf-big";
    CDisassemblerApp app;
    // A base that none of the files gives, so the checks can tell a value taken from the file from
    // one left over from the settings.
    app.m_nStartAddress = 0xBFC00000;
    app.m_bLittleEndian = bLittle ? 0 : 1; // the file's order must replace the stored one
    CTestDlg dlg(app);
    dlg.show();
    dlg.m_strAnswer = strImage;
    Press(dlg, IDC_BROWSE);
    QVERIFY(dlg.m_errors.isEmpty());
    const QString strTip = GetDlgItem(dlg, IDC_SOURCE_FILE)->toolTip();
    QVERIFY2(tip.isEmpty() ? strTip.isEmpty() : strTip.startsWith(tip), qPrintable(strTip));
    uint32_t nStart = 0, nEnd = 0, nBase = 0;
    QVERIFY(ScanHexField(Edit(dlg, IDC_START)->text(), nStart));
    QVERIFY(ScanHexField(Edit(dlg, IDC_END)->text(), nEnd));
    QVERIFY(ScanHexField(Edit(dlg, IDC_OFFSET)->text(), nBase));
    if (!bRecognised) {
        QCOMPARE(nStart, 0u);
        QCOMPARE(nEnd, static_cast<uint32_t>(QFileInfo(strImage).size() - 1));
        QCOMPARE(nBase, 0xBFC00000u);
        QCOMPARE(LittleEndianBox(dlg)->isChecked(), !bLittle);
    } else {
        const uint32_t nLoad = kind == "elf-little" ? 0 : 0x80010000;
        // Start is an offset in the file and Offset the address of the file's first byte, so their
        // sum is where the code loads. With the console file's Start of 800 the base is 8000F800.
        // The sum is taken in 32 bits, so an object's base may wrap: text at 34 would go with
        // FFFFFFCC.
        QCOMPARE(nBase + nStart, nLoad);
        // End is the last byte of the span and not the one after it, hence the + 1: a Start of 800
        // and an End of FFF make 0x800 bytes.
        QCOMPARE(nEnd - nStart + 1, kind == "console" ? 0x800u : kind == "elf-big" ? 0x30u : 0x20u);
        QCOMPARE(LittleEndianBox(dlg)->isChecked(), bLittle);
    }

    // The three texts are taken before the run because the run's line counts rewrite the fields
    // from the dialog's own values. The batch run must get what the dialog was started with.
    const QString strEnd = Edit(dlg, IDC_END)->text();
    const QString strStart = Edit(dlg, IDC_START)->text();
    const QString strBase = Edit(dlg, IDC_OFFSET)->text();
    // The spy is connected before the press, so the signal cannot slip by unseen. The wait then
    // runs the event loop that the job's messages need to arrive.
    QSignalSpy finished(&dlg, &QDialog::finished);
    Press(dlg, IDOK);
    // Checked first so that a refused press fails here at once and not after a minute of waiting
    // for a signal that will not come.
    QVERIFY(dlg.m_pJob);
    QVERIFY(finished.wait(60000));
    const QByteArray listing = ReadWholeFile(Edit(dlg, IDC_ASM_FILE)->text());
    QCOMPARE(listing, BatchListing(strImage, strStart, strEnd, strBase, LittleEndianBox(dlg)->isChecked(),
                                   dlg.m_strDefFile, store.Folder() + "/batch.asm"));
    if (!name.isEmpty())
        QVERIFY2(listing.contains(name.toLatin1()), listing.constData());
    else
        QVERIFY(!listing.contains("; entrypoint"));
}

void DisassemblerDlgTest::scanHexField_data()
{
    // The refused rows expect 0xAAAA, the value the test puts in the variable first: a text that
    // is not accepted must leave the caller's number untouched.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<uint>("value");
    QTest::newRow("digits") << "7F" << true << 0x7Fu;
    QTest::newRow("blank and prefix") << " 0x40" << true << 0x40u;
    QTest::newRow("stops at the first other character") << "12zz" << true << 0x12u;
    QTest::newRow("lower case") << "bfc00000" << true << 0xBFC00000u;
    // Twelve characters, but four digits that count. The limit of eight applies after the leading
    // zeros are passed over.
    QTest::newRow("leading zeros do not count") << "000000001234" << true << 0x1234u;
    // The sign is accepted and the number negated in 32 bits: 0 - 1 gives FFFFFFFF.
    QTest::newRow("a sign wraps") << "-1" << true << 0xFFFFFFFFu;
    // The ninth digit would need 36 bits. The text is refused as a whole; it is not cut to its
    // first or last eight digits.
    QTest::newRow("nine digits") << "123456789" << false << 0xAAAAu;
    QTest::newRow("no number") << "zz" << false << 0xAAAAu;
    QTest::newRow("empty") << "" << false << 0xAAAAu;
}

void DisassemblerDlgTest::scanHexField()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(uint, value);
    uint32_t n = 0xAAAA;
    QCOMPARE(ScanHexField(text, n), read);
    QCOMPARE(n, value);
}

void DisassemblerDlgTest::refusedPressesStillStoreTheSettings_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("source");
    QTest::addColumn<bool>("listing");
    // End is inclusive, so equal offsets would name one byte. Such a span is still refused: End
    // has to be above Start.
    QTest::newRow("End equal to Start") << "100"
                                        << "100" << true << true;
    // Compared as signed numbers, FFFFFFF0 would be -16 and lie below 10, and the press would go
    // through. The row holds the comparison to unsigned.
    QTest::newRow("End below Start, unsigned") << "FFFFFFF0"
                                               << "10" << true << true;
    QTest::newRow("no listing") << "0"
                                << "F" << true << false;
    QTest::newRow("no image") << "0"
                              << "F" << false << true;
}

void DisassemblerDlgTest::refusedPressesStillStoreTheSettings()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, source);
    QFETCH(bool, listing);
    CScratchStore store;
    const QString strImage = store.Folder() + "/img.bin";
    WriteWholeFile(strImage, SampleImage(64));
    CDisassemblerApp app;
    CTestDlg dlg(app);
    Edit(dlg, IDC_SOURCE_FILE)->setText(source ? strImage : QString());
    Edit(dlg, IDC_ASM_FILE)->setText(listing ? store.Folder() + "/img.asm" : QString());
    Edit(dlg, IDC_START)->setText(start);
    Edit(dlg, IDC_END)->setText(end);
    Edit(dlg, IDC_OFFSET)->setText("bfc00000");
    LittleEndianBox(dlg)->setChecked(true);
    // Puts the process-wide tables in big-endian order first. The 3 checked at the end can then
    // come only from the press, which read the checked box, and not from an earlier test.
    SetByteOrder(false);
    Press(dlg, IDOK);
    // These refusals are silent: no job, no listing and no error report, unlike a file that cannot
    // be opened.
    QVERIFY(!dlg.m_pJob);
    QVERIFY(!QFile::exists(store.Folder() + "/img.asm"));
    QVERIFY(dlg.m_errors.isEmpty());
    QVERIFY(store.StoreText().contains("\"StartAddress\"=dword:bfc00000\n"));
    QVERIFY(store.StoreText().contains("\"Little Endian\"=dword:00000001\n"));
    QCOMPARE(app.m_nStartAddress, 0xBFC00000u);
    QCOMPARE(g_decoderTables.byteOrder[0], int8_t{3}); // the byte order is set all the same
}

void DisassemblerDlgTest::jobThatCannotBeMadeIsReported()
{
    CScratchStore store;
    CDisassemblerApp app;
    CTestDlg dlg(app);
    // The path is typed and not browsed, so the missing file is first noticed when Disassemble
    // tries to make the job.
    Edit(dlg, IDC_SOURCE_FILE)->setText(store.Folder() + "/missing.bin");
    Edit(dlg, IDC_ASM_FILE)->setText(store.Folder() + "/missing.asm");
    Edit(dlg, IDC_START)->setText("0");
    Edit(dlg, IDC_END)->setText("FF");
    Press(dlg, IDOK);
    QCOMPARE(dlg.m_errors, QStringList(store.Folder() + "/missing.bin | No such file or directory"));
    QVERIFY(!dlg.m_pJob);

    // The fields keep End at FF although this image has 16 bytes. The error expected now is the
    // listing's, as its folder does not exist.
    WriteWholeFile(store.Folder() + "/img.bin", SampleImage(4));
    Edit(dlg, IDC_SOURCE_FILE)->setText(store.Folder() + "/img.bin");
    Edit(dlg, IDC_ASM_FILE)->setText(store.Folder() + "/no/such/folder.asm");
    Press(dlg, IDOK);
    // A failed QCOMPARE leaves the test, so the size check also keeps the index below within the
    // list.
    QCOMPARE(dlg.m_errors.size(), 2);
    QCOMPARE(dlg.m_errors[1], store.Folder() + "/no/such/folder.asm | No such file or directory");
    QVERIFY(!dlg.m_pJob);
}

void DisassemblerDlgTest::wholeRunMatchesTheBatchFrontEnd_data()
{
    QTest::addColumn<QString>("image"); // a name in the scratch folder, or the example's path
    QTest::addColumn<int>("words");     // words of the sample image; 0 for the example
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end"); // empty: as Browse fills it in
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("little");
    QTest::newRow("the shipped example") << QStringLiteral(VORENTIX_EXAMPLES "/mainloop.bin") << 0 << "0"
                                         << ""
                                         << "80010000" << false;
    // The span lies wholly inside the 0x1000 bytes of the image, so both front ends must stop at
    // End and not at the end of the file.
    QTest::newRow("span 100 to 300, little-endian") << "span.bin" << 1024 << "100"
                                                    << "300"
                                                    << "bfc00000" << true;
    // 1024 words are 0x1000 bytes and End is 2000, so the span runs out of image half way. The
    // dialog must treat the missing part as the batch run does.
    QTest::newRow("End beyond the image") << "beyond.bin" << 1024 << "0"
                                          << "2000"
                                          << "0" << false;
    // Start 2 makes every word of the listing straddle two words of the image. End is left to
    // Browse: 1200 bytes give 4AF.
    QTest::newRow("Start not a multiple of 4") << "odd.bin" << 300 << "2"
                                               << ""
                                               << "80000000" << false;
}

void DisassemblerDlgTest::wholeRunMatchesTheBatchFrontEnd()
{
    QFETCH(QString, image);
    QFETCH(int, words);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, base);
    QFETCH(bool, little);
    CScratchStore store;
    QString strImage = image;
    if (words != 0) {
        strImage = store.Folder() + "/" + image;
        WriteWholeFile(strImage, SampleImage(words));
    } else {
        // The example is copied so that its listing is written in the scratch folder.
        for (const char* pszSuffix : {".bin", ".def"})
            QFile::copy(QString(image).replace(".bin", pszSuffix), store.Folder() + "/mainloop" + pszSuffix);
        // The .def was copied under the matching name because Browse looks for it beside the
        // image. Both front ends then list the example with its own definitions.
        strImage = store.Folder() + "/mainloop.bin";
    }

    CDisassemblerApp app;
    app.LoadSettings();
    CTestDlg dlg(app);
    dlg.show();
    dlg.m_strAnswer = strImage;
    // Browse comes before the typed values, since it fills in Start, End and Offset itself and
    // would overwrite them.
    Press(dlg, IDC_BROWSE);
    Edit(dlg, IDC_START)->setText(start);
    if (!end.isEmpty())
        Edit(dlg, IDC_END)->setText(end);
    Edit(dlg, IDC_OFFSET)->setText(base);
    LittleEndianBox(dlg)->setChecked(little);
    // Taken before the press: this is the text the run starts from, either typed or left by
    // Browse, and the batch run needs the same.
    const QString strEnd = Edit(dlg, IDC_END)->text();
    QSignalSpy finished(&dlg, &QDialog::finished);
    Press(dlg, IDOK);
    QVERIFY(dlg.m_pJob);
    QVERIFY(finished.wait(60000));
    // The dialog closes by itself when the listing is complete. The objects remain, so its fields
    // can still be read below.
    QVERIFY(dlg.isHidden());
    QVERIFY(dlg.m_errors.isEmpty());

    const QString strListing = Edit(dlg, IDC_ASM_FILE)->text();
    const QByteArray listing = ReadWholeFile(strListing);
    QVERIFY(!listing.isEmpty());
    QCOMPARE(listing,
             BatchListing(strImage, start, strEnd, base, little, dlg.m_strDefFile, store.Folder() + "/batch.asm"));
    QVERIFY(store.StoreText().contains("\"StartAddress\"=dword:"));
    QVERIFY(store.StoreText().contains(little ? "\"Little Endian\"=dword:00000001\n"
                                              : "\"Little Endian\"=dword:00000000\n"));
}

void DisassemblerDlgTest::secondPressWhileRunningIsRefused()
{
    CScratchStore store;
    const QString strImage = store.Folder() + "/big.bin";
    WriteWholeFile(strImage, SampleImage(4096));
    CDisassemblerApp app;
    CTestDlg dlg(app);
    dlg.m_strAnswer = strImage;
    Press(dlg, IDC_BROWSE);
    Press(dlg, IDOK);
    // Kept only to compare addresses. If the second press made a new job, the owner would hold
    // another pointer.
    CDisassemblyJob* pFirst = dlg.m_pJob.get();
    QVERIFY(pFirst != nullptr);
    // No event has been handled yet, so the first job still runs.
    LittleEndianBox(dlg)->setChecked(true);
    Edit(dlg, IDC_START)->setText("40");
    Edit(dlg, IDC_OFFSET)->setText("80000000");
    Press(dlg, IDOK);
    QCOMPARE(dlg.m_pJob.get(), pFirst);
    // Still the big-endian value although the box is now checked. The tables belong to the
    // process, so setting them here would change how the running job decodes the rest of its
    // image.
    QCOMPARE(g_decoderTables.byteOrder[0], int8_t{0});
    // The typed 40 has not been taken over either: a refused press leaves the values of the
    // current run alone and touches just the settings.
    QCOMPARE(dlg.m_nStartOffset, 0u);
    QCOMPARE(app.m_nStartAddress, 0x80000000u); // the settings are stored as at every press
    QSignalSpy finished(&dlg, &QDialog::finished);
    QVERIFY(finished.wait(60000));
    // The listing begins at address 0 with the first word of the image, so neither the later Start
    // of 40 nor the base of 80000000 reached the job.
    QVERIFY(ReadWholeFile(store.Folder() + "/big.asm").startsWith("00000000 27BDFFE8   addiu"));
}

void DisassemblerDlgTest::progressArithmetic_data()
{
    QTest::addColumn<uint>("pos");
    QTest::addColumn<uint>("start");
    QTest::addColumn<uint>("end");
    QTest::addColumn<int>("bar");
    // The share of the span in percent: (200 - 100) * 100 / (300 - 100) in hex offsets is 25600 /
    // 512 = 50.
    QTest::newRow("half way") << 0x200u << 0x100u << 0x300u << 50;
    QTest::newRow("at the end") << 0x300u << 0x100u << 0x300u << 100;
    QTest::newRow("at the start") << 0x100u << 0x100u << 0x300u << 0;
    // 64 hex is 100 bytes done out of 768, which is 13.02 percent. The fraction is dropped.
    QTest::newRow("truncated") << 0x164u << 0x100u << 0x400u << 13;
    // An empty span would divide by zero. The bar stays at 0 instead.
    QTest::newRow("empty span") << 0x10u << 0x10u << 0x10u << 0;
    // 80000000 times 100 is exactly 50 times 2^32, which is 0 in 32 bits. The bar therefore shows
    // 0 where the true share is about 50.
    QTest::newRow("products wrap") << 0x80000000u << 0u << 0xFFFFFFFFu << 0;
    // The product C8000000 still fits 32 unsigned bits and divides to 100. Held in a signed int it
    // would be negative.
    QTest::newRow("held to the bar's range") << 0x02000000u << 0u << 0x02000000u << 100;
}

void DisassemblerDlgTest::progressArithmetic()
{
    QFETCH(uint, pos);
    QFETCH(uint, start);
    QFETCH(uint, end);
    QFETCH(int, bar);
    QCOMPARE(ProgressBarPosition(pos, start, end), bar);
}

void DisassemblerDlgTest::lineCountRewritesTheFields()
{
    CScratchStore store;
    CDisassemblerApp app;
    CTestDlg dlg(app);
    Edit(dlg, IDC_START)->setText("typed during the run");
    // The messages come from a second thread, as a running job's would. PostMessage queues them,
    // and the widgets are touched only later on the thread that owns them.
    std::thread worker([&dlg] {
        dlg.PostMessage(WM_JOB_LINES, 100, 0);
        dlg.PostMessage(WM_JOB_LINES, 300, 0);
    });
    // After the join both messages are posted and the lambda's reference to dlg is no longer in
    // use. This thread has handled no events since, so the count must still read 0.
    worker.join();
    QCOMPARE(Edit(dlg, IDC_LINES)->text(), QStringLiteral("0")); // queued, not handled on the worker
    // Runs the event loop until the later message has been handled. Messages keep their order, so
    // 300 is what stays.
    QTRY_COMPARE(Edit(dlg, IDC_LINES)->text(), QStringLiteral("300"));
    // A line count rewrites the fields from the dialog's values, not just the Lines field. No
    // Browse or run has set Start here, so the typed text gives way to an empty one.
    QCOMPARE(Edit(dlg, IDC_START)->text(), QString());
}

void DisassemblerDlgTest::escapeDoesNothingAndEnterPressesDisassemble()
{
    CScratchStore store;
    CDisassemblerApp app;
    CTestDlg dlg(app);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QSignalSpy finished(&dlg, &QDialog::finished);
    // Escape is tried from edit fields, the check box and the Close button, because the widget
    // with the focus sees the key first and could treat it in its own way.
    for (int nId : {IDC_SOURCE_FILE, IDC_START, IDC_OFFSET, IDC_LITTLE_ENDIAN, IDCANCEL}) {
        GetDlgItem(dlg, nId)->setFocus();
        QTest::keyClick(GetDlgItem(dlg, nId), Qt::Key_Escape);
    }
    // Gives a close that was merely queued the time to take effect before the dialog is checked
    // for being open.
    QTest::qWait(50);
    QVERIFY(dlg.isVisible());
    QCOMPARE(finished.count(), 0);
    // Pressing Disassemble writes the settings, so a store that does not exist shows that Escape
    // did not press it either.
    QVERIFY(!QFile::exists(store.StoreFile()));

    // The second round has the focus on the Close button. Return must still press Disassemble, not
    // the button that has the focus.
    for (int nId : {IDC_START, IDCANCEL}) {
        // Each round starts without a store file and uses a base of its own, so a match can only
        // come from the press of that round.
        QFile::remove(store.StoreFile());
        Edit(dlg, IDC_OFFSET)->setText(nId == IDC_START ? "1000" : "2000");
        GetDlgItem(dlg, nId)->setFocus();
        QTest::keyClick(GetDlgItem(dlg, nId), Qt::Key_Return);
        // Disassemble was pressed (refused, nothing to list), so the settings are stored.
        QVERIFY(store.StoreText().contains(nId == IDC_START ? "dword:00001000" : "dword:00002000"));
    }
    QVERIFY(dlg.isVisible());
    QCOMPARE(finished.count(), 0);
}

void DisassemblerDlgTest::aboutFromTheMenuItem()
{
    CScratchStore store;
    CDisassemblerApp app;
    CTestDlg dlg(app);
    QString strTitle;
    // The box is modal and OnSysCommand returns only after it closes, so its answer is queued
    // beforehand. If no box opened, the title would stay empty and the comparison fail.
    QTimer::singleShot(0, [&strTitle] {
        if (QWidget* pModal = QApplication::activeModalWidget()) {
            strTitle = pModal->windowTitle();
            qobject_cast<QDialog*>(pModal)->accept();
        }
    });
    dlg.OnSysCommand(IDM_ABOUTBOX);
    QCOMPARE(strTitle, QStringLiteral("About VORENTIX"));
    QCOMPARE(QString::fromLatin1(kStrAboutMenuItem), QStringLiteral("&About VORENTIX..."));
}

// The source goes beside the image, IMAGE less .bin plus .s, for the
// dialog's span, base and byte order; the listing is not written.
void DisassemblerDlgTest::assemblerSourceFromTheMenuItem()
{
    CScratchStore store;
    CDisassemblerApp app;
    CTestDlg dlg(app);
    const QString strImage = store.Folder() + "/prog.bin";
    // Little-endian words: e8 ff bd 27 is 27BDFFE8 and 08 00 e0 03 is 03E00008, the jr $ra checked
    // below. Read big-endian, they would be other instructions.
    WriteWholeFile(strImage, QByteArray::fromHex("e8ffbd27"
                                                 "0800e003"
                                                 "00000000"
                                                 "00000000"));
    Edit(dlg, IDC_SOURCE_FILE)->setText(strImage);
    Edit(dlg, IDC_ASM_FILE)->setText(store.Folder() + "/prog.asm");
    // Start 4 skips the first word. With the base of 80010000 the span runs from 80010004 to
    // 8001000F, the two addresses the source's heading must give.
    Edit(dlg, IDC_START)->setText("4");
    Edit(dlg, IDC_END)->setText("f");
    Edit(dlg, IDC_OFFSET)->setText("80010000");
    LittleEndianBox(dlg)->setChecked(true);
    dlg.OnWriteAssemblerSource();
    const QByteArray source = ReadWholeFile(store.Folder() + "/prog.s");
    QVERIFY(source.contains("GNU as source of 0x80010004..0x8001000F, little-endian"));
    QVERIFY(source.contains("/* 80010004 03E00008 */  jr      $ra"));
    QVERIFY(!QFile::exists(store.Folder() + "/prog.asm"));
}

// The dialog's suggestion takes an executable's entry point and names as
// the batch front end's does: the entry, reached by nothing else, is a
// function with its name.
void DisassemblerDlgTest::suggestionFromTheMenuItemNamesTheEntryPoint()
{
    CScratchStore store;
    exe_fixture::ConsoleExe exe;
    // The third word. The code before it returns at 80010000 with its delay slot after it, so no
    // branch or fall-through leads to 80010008 and only the header's entry point can make it a
    // function.
    exe.nEntry = 0x80010008;
    exe.text = {0x03E00008, 0x00000000, 0x27BDFFE8, 0x03E00008, 0x27BD0018};
    // A name without .bin is kept whole, so the suggestion is written to
    // SLUS_123.45.suggested.def.
    const QString strImage = store.Folder() + "/SLUS_123.45";
    WriteWholeFile(strImage, QByteArray::fromStdString(exe.Bytes()));
    CDisassemblerApp app;
    CTestDlg dlg(app);
    dlg.m_strAnswer = strImage;
    Press(dlg, IDC_BROWSE);
    QString strMessage;
    // The slot ends with a message box and waits for it. The lambda runs in the box's event loop,
    // keeps the text for the check below and closes it.
    QTimer::singleShot(0, [&] {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            strMessage = pBox->text();
            pBox->accept();
        }
    });
    dlg.OnSuggestDefinitions();
    const QByteArray def = ReadWholeFile(strImage + ".suggested.def");
    // The newlines on both sides pin a complete line, so a longer name or an address with more
    // digits in front does not match.
    QVERIFY2(def.contains("\n80010008 entrypoint\n"), def.constData());
    QVERIFY2(strMessage.contains("1 names of the definition file and the executable kept"), qPrintable(strMessage));
}

namespace {

// The items of the dialog's context menu, as it opens on a right click.
QStringList ContextMenuItems(CDisassemblerDlg& dlg)
{
    QStringList items;
    // The menu runs its own event loop inside sendEvent, so the reading is queued first. Closing
    // the menu lets sendEvent return with items filled; if no menu opens, the list is empty.
    QTimer::singleShot(0, [&] {
        if (auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* pAction : pMenu->actions())
                items << pAction->text();
            pMenu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&dlg, &event);
    return items;
}

// prog.bin picked in strFolder, its .def beside it naming Leaf at 80010004, the span 4..F
// of the image loaded at 80010000, little-endian.
void PickLeafImage(CTestDlg& dlg, const QString& strFolder)
{
    const QString strImage = strFolder + "/prog.bin";
    WriteWholeFile(strImage, QByteArray::fromHex("e8ffbd27"
                                                 "0800e003"
                                                 "00000000"
                                                 "00000000"));
    WriteWholeFile(strFolder + "/prog.def", "LABEL\n80010004 Leaf\n");
    dlg.m_strAnswer = strImage; // picked: the .def beside it is the run's
    Press(dlg, IDC_BROWSE);
    // Typed after Browse, which would set Start back to 0 and the base to the stored one.
    Edit(dlg, IDC_START)->setText("4");
    Edit(dlg, IDC_END)->setText("f");
    Edit(dlg, IDC_OFFSET)->setText("80010000");
    LittleEndianBox(dlg)->setChecked(true);
}

} // namespace

// The menu item writes the symbol file and the ELF beside the image, IMAGE
// less .bin plus .symbol_addrs.txt and .elf, for the dialog's span, base,
// byte order and .def; a file that cannot be written is reported.
void DisassemblerDlgTest::exportSymbolsFromTheMenuItem()
{
    CScratchStore store;
    CDisassemblerApp app;
    CTestDlg dlg(app);
    const QStringList items = ContextMenuItems(dlg);
    QVERIFY(items.contains(QStringLiteral("Export symbols...")));

    PickLeafImage(dlg, store.Folder());
    dlg.OnExportSymbols();
    QVERIFY2(dlg.m_errors.isEmpty(), qPrintable(dlg.m_errors.join("; ")));
    // The size counts the return and its delay slot, two words of four bytes. The zero word at
    // 8001000C still belongs to the span but not to the function.
    QCOMPARE(ReadWholeFile(store.Folder() + "/prog.symbol_addrs.txt"),
             QByteArray("Leaf = 0x80010004; // type:func size:0x8\n"));
    const QByteArray elf = ReadWholeFile(store.Folder() + "/prog.elf");
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the E of ELF would be read as part of the \x7f.
    QVERIFY(elf.startsWith("\x7f"
                           "ELF\x01\x01")); // 32-bit, little-endian
    QVERIFY(elf.contains("Leaf"));
    QVERIFY(!QFile::exists(store.Folder() + "/prog.asm"));

    Edit(dlg, IDC_SOURCE_FILE)->setText(store.Folder() + "/missing.bin");
    dlg.OnExportSymbols();
    // One report for the image that cannot be read, not one for each of the two files the export
    // would have written.
    QCOMPARE(dlg.m_errors.size(), 1);
    QVERIFY2(dlg.m_errors[0].contains("missing.bin | No such file"), qPrintable(dlg.m_errors[0]));
}

// The Signatures field gives every run the names --signatures gives a batch
// run: the listing is the batch one's, the menu's writers name the library's
// functions too; the field is a setting of its own, and a library that
// cannot be read is reported and stops the run.
void DisassemblerDlgTest::signaturesFieldNamesLibraryFunctionsInEveryRun()
{
    const QString strFixtures = QStringLiteral(VORENTIX_TEST_DATA "/signatures/");
    const QString strLibrary = strFixtures + "libfixture.a";
    CScratchStore store;
    const QString strImage = store.Folder() + "/prog.bin";
    QFile::copy(strFixtures + "prog.bin", strImage);
    // The first dialog goes before the second one runs: a job's label table is the
    // process's while the job exists, and a finished job lives on with its dialog.
    {
        CDisassemblerApp app;
        app.LoadSettings();
        CTestDlg dlg(app);
        QVERIFY(Edit(dlg, IDC_SIGNATURES)->text().isEmpty());
        dlg.show();
        dlg.m_strAnswer = strImage;
        Press(dlg, IDC_BROWSE);
        // Typed after Browse, which had filled in the stored base. The names expected below depend
        // on it: big lies 40 bytes (hex) into the image and is expected at 80010040.
        Edit(dlg, IDC_OFFSET)->setText("80010000");
        LittleEndianBox(dlg)->setChecked(true);
        // Blanks and empty entries around the paths are dropped.
        Edit(dlg, IDC_SIGNATURES)->setText(" ; " + strLibrary + " ;");

        dlg.OnWriteAssemblerSource();
        QVERIFY(ReadWholeFile(store.Folder() + "/prog.s").contains("\nbig:\n"));
        // Needed for the suggestion alone, which shows a message box at the end. The writers
        // before and after it run without one.
        QTimer::singleShot(0, [] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                pBox->accept();
        });
        dlg.OnSuggestDefinitions();
        const QByteArray def = ReadWholeFile(store.Folder() + "/prog.suggested.def");
        for (const char* pszLine : {"\n80010040 big\n", "\n80010064 leaf\n", "\n800100C0 counter\n"})
            QVERIFY2(def.contains(pszLine), def.constData());
        dlg.OnExportSymbols();
        QVERIFY(ReadWholeFile(store.Folder() + "/prog.symbol_addrs.txt").contains("big = 0x80010040;"));
        QVERIFY2(dlg.m_errors.isEmpty(), qPrintable(dlg.m_errors.join("; ")));

        QSignalSpy finished(&dlg, &QDialog::finished);
        Press(dlg, IDOK);
        QVERIFY(finished.wait(60000));
        QVERIFY2(dlg.m_errors.isEmpty(), qPrintable(dlg.m_errors.join("; ")));
        const QByteArray listing = ReadWholeFile(store.Folder() + "/prog.asm");
        QVERIFY(listing.contains("jal     0x80010040              ;big"));
        QProcess cli;
        // The batch run gets the bare library path while the dialog had blanks and semicolons
        // around it. Equal listings show that the extra characters made no difference.
        cli.start(QStringLiteral(VORENTIX_CLI),
                  {"-q", "-l", "-s", Edit(dlg, IDC_START)->text(), "-e", Edit(dlg, IDC_END)->text(), "-b", "80010000",
                   "--signatures", strLibrary, "-o", store.Folder() + "/batch.asm", strImage});
        QVERIFY(cli.waitForFinished(60000) && cli.exitCode() == 0);
        QCOMPARE(listing, ReadWholeFile(store.Folder() + "/batch.asm"));
        // The setting is stored as typed, with its blanks and semicolons. They are dropped when a
        // run reads the field, not when it is saved.
        QVERIFY2(store.StoreText().contains("\"Signatures\"=\"" + (" ; " + strLibrary + " ;").toUtf8() + "\"\n"),
                 store.StoreText().constData());
    }

    // The stored field comes back; a missing library stops each run.
    CDisassemblerApp again;
    again.LoadSettings();
    CTestDlg second(again);
    QCOMPARE(Edit(second, IDC_SIGNATURES)->text(), " ; " + strLibrary + " ;");
    second.m_strAnswer = strImage;
    Press(second, IDC_BROWSE);
    const QString strMissing = store.Folder() + "/missing.a";
    Edit(second, IDC_SIGNATURES)->setText(strMissing);
    // Outputs of the first dialog go, so that finding none at the end proves that the two stopped
    // runs wrote nothing.
    QFile::remove(store.Folder() + "/prog.s");
    QFile::remove(store.Folder() + "/prog.asm");
    second.OnWriteAssemblerSource();
    Press(second, IDOK);
    QVERIFY(!second.m_pJob);
    // One error from the source writer and one from Disassemble: each run reads the library again
    // and reports for itself.
    QCOMPARE(second.m_errors.size(), 2);
    for (const QString& strError : second.m_errors)
        QVERIFY2(strError.startsWith(strMissing + " | No such file"), qPrintable(strError));
    QVERIFY(!QFile::exists(store.Folder() + "/prog.s"));
    QVERIFY(!QFile::exists(store.Folder() + "/prog.asm"));
}

// "Write project...", beside "Write assembler source...", splits the dialog's span with its
// .def into IMAGE less .bin plus .project/; a folder of something else there is refused.
void DisassemblerDlgTest::projectFromTheMenuItem()
{
    CScratchStore store;
    CDisassemblerApp app;
    CTestDlg dlg(app);
    const QStringList items = ContextMenuItems(dlg);
    const qsizetype nSource = items.indexOf(QStringLiteral("Write assembler source..."));
    QVERIFY(nSource >= 0);
    // value() gives an empty string for an index past the end, so a menu that ended at the first
    // item would fail the comparison and not the program.
    QCOMPARE(items.value(nSource + 1), QStringLiteral("Write project..."));

    PickLeafImage(dlg, store.Folder());
    dlg.OnWriteProject();
    QVERIFY2(dlg.m_errors.isEmpty(), qPrintable(dlg.m_errors.join("; ")));
    const QString strProject = store.Folder() + "/prog.project";
    const QByteArray manifest = ReadWholeFile(strProject + "/vorentix.yaml");
    // The manifest's end is the offset after the last byte, so the dialog's inclusive End of f
    // becomes 0x10. vram is the address of the span's first byte, 80010000 + 4.
    for (const char* psz : {"name: prog\n", "file: ../prog.bin\n", "start: 0x4\n", "end: 0x10\n", "vram: 0x80010004\n",
                            "byte_order: little\n"})
        QVERIFY2(manifest.contains(psz), manifest.constData());
    QCOMPARE(ReadWholeFile(strProject + "/prog.def"), QByteArray("LABEL\n80010004 Leaf\n"));
    QVERIFY(ReadWholeFile(strProject + "/src/prog.c").contains("INCLUDE_ASM(\"asm/prog\", Leaf);"));
    QVERIFY(!QFile::exists(store.Folder() + "/prog.asm"));

    const QString strOther = store.Folder() + "/other.bin";
    WriteWholeFile(strOther, QByteArray::fromHex("0800e00300000000"));
    QVERIFY(QDir().mkdir(store.Folder() + "/other.project"));
    // A file the project writer did not make. It must both cause the refusal and survive it.
    WriteWholeFile(store.Folder() + "/other.project/mine.txt", "mine");
    Edit(dlg, IDC_SOURCE_FILE)->setText(strOther);
    Edit(dlg, IDC_START)->setText("0");
    Edit(dlg, IDC_END)->setText("7");
    dlg.OnWriteProject();
    QCOMPARE(dlg.m_errors.size(), 1);
    QVERIFY2(dlg.m_errors[0].contains("other.project | not empty and not a VORENTIX project"),
             qPrintable(dlg.m_errors[0]));
    // Hidden entries are listed too, so a temporary left by the refused run would show up beside
    // mine.txt.
    QCOMPARE(QDir(store.Folder() + "/other.project").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{"mine.txt"});
}

// Each of the context menu's writers out of memory (the image's block
// refused by an address-space limit): the message says so, the old outputs
// stay as they were and no temporary is left. Qt's event loop, which the
// slots run in, lets no exception through.
void DisassemblerDlgTest::menuWritersReportOutOfMemory_data()
{
    // The number picks the slot in the test's switch, the stage is the first half of the expected
    // error, and the outputs are files filled beforehand that must come through unchanged.
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("outputs");
    QTest::newRow("assembler source") << 0 << "assembler source" << QStringList{"prog.s"};
    QTest::newRow("suggestion") << 1 << "suggestion" << QStringList{"prog.suggested.def"};
    QTest::newRow("export") << 2 << "export" << QStringList{"prog.symbol_addrs.txt", "prog.elf"};
    QTest::newRow("project") << 3 << "project" << QStringList{};
}

void DisassemblerDlgTest::menuWritersReportOutOfMemory()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's allocator ends the process where the limit refuses memory");
#endif
    QFETCH(int, writer);
    QFETCH(QString, stage);
    QFETCH(QStringList, outputs);
    CScratchStore store;
    CDisassemblerApp app;
    CTestDlg dlg(app);
    const QString strImage = store.Folder() + "/prog.bin";
    {
        // Sparse: the file costs nothing, its image block 256 MiB.
        QFile image(strImage);
        QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(qint64{256} << 20));
    }
    for (const QString& strOutput : outputs)
        WriteWholeFile(store.Folder() + "/" + strOutput, "old\n");
    Edit(dlg, IDC_SOURCE_FILE)->setText(strImage);
    // The span is just twelve bytes, so what the writer makes of it is small. It is loading the
    // whole image that goes past the limit.
    Edit(dlg, IDC_START)->setText("4");
    Edit(dlg, IDC_END)->setText("f");
    Edit(dlg, IDC_OFFSET)->setText("80010000");

    // What the process maps now, and 64 MiB more at most.
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray statusText = status.readAll();
    const qsizetype nAt = statusText.indexOf("VmSize:");
    unsigned long long nKiB = 0;
    QVERIFY(nAt >= 0 && std::sscanf(statusText.constData() + nAt, "VmSize: %llu", &nKiB) == 1);
    // VmSize is given in KiB and the limit in bytes, hence the shift by 10.
    const rlim_t nMapped = rlim_t{nKiB} << 10;
    rlimit oldLimit{};
    QCOMPARE(::getrlimit(RLIMIT_AS, &oldLimit), 0);
    rlimit limit = oldLimit;
    // 64 MiB leave room for the slot's own small needs but not for the 256 MiB block. Only the
    // soft limit is lowered: an unprivileged process could not raise the hard one again
    // afterwards.
    limit.rlim_cur = nMapped + (rlim_t{64} << 20);
    QCOMPARE(::setrlimit(RLIMIT_AS, &limit), 0);
    // No checking macro stands between setting the limit and restoring it, since a failed one
    // would return and leave the remaining tests short of memory.
    switch (writer) {
    case 0: dlg.OnWriteAssemblerSource(); break;
    case 1: dlg.OnSuggestDefinitions(); break;
    case 2: dlg.OnExportSymbols(); break;
    default: dlg.OnWriteProject(); break;
    }
    ::setrlimit(RLIMIT_AS, &oldLimit);

    // The second half is a plain text and not a system cause, and the first names the job that
    // failed where other errors name a file.
    QCOMPARE(dlg.m_errors, QStringList{stage + " | out of memory"});
    for (const QString& strOutput : outputs)
        QCOMPARE(ReadWholeFile(store.Folder() + "/" + strOutput), QByteArray("old\n"));
    QCOMPARE(HiddenFiles(store.Folder()), QStringList());
}

// Past a file-size limit the dialog reports the failed write with its file
// and the system's cause, and the old source stays, where SIGXFSZ would end
// the program without a word.
void DisassemblerDlgTest::fileSizeLimitIsReportedNotFatal()
{
    CScratchStore store;
    const QString strImage = store.Folder() + "/prog.bin";
    WriteWholeFile(strImage, SampleImage(512));
    WriteWholeFile(store.Folder() + "/prog.s", "old\n");
    QString strMessage;
    // This test uses the program's own dialog and not CTestDlg, so its real error box opens. The
    // lambda runs once InitInstance has shown the dialog and drives it from within that loop.
    QTimer::singleShot(0, [&] {
        auto* pDlg = qobject_cast<CDisassemblerDlg*>(QApplication::activeModalWidget());
        if (pDlg == nullptr)
            return;
        Edit(*pDlg, IDC_SOURCE_FILE)->setText(strImage);
        Edit(*pDlg, IDC_START)->setText("0");
        Edit(*pDlg, IDC_END)->setText("1FF");
        Edit(*pDlg, IDC_OFFSET)->setText("80010000");
        // Queued before the slot is called, as the error box opens inside the slot and blocks it.
        // The box's loop runs this lambda, which nests it one level deeper than the outer one.
        QTimer::singleShot(0, [&] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                strMessage = pBox->text();
                pBox->accept();
            }
        });
        rlimit oldLimit{};
        ::getrlimit(RLIMIT_FSIZE, &oldLimit);
        rlimit limit = oldLimit;
        // 64 bytes are far less than the source of 128 instructions needs, so the write fails part
        // way. The limit holds for the whole process and is lifted straight after the slot.
        limit.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        pDlg->OnWriteAssemblerSource();
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        // Closes the dialog so that InitInstance returns; otherwise the test would wait in it for
        // good.
        Press(*pDlg, IDCANCEL);
    });
    CDisassemblerApp app;
    app.InitInstance();
    QVERIFY2(strMessage.contains("prog.s") && strMessage.contains(std::strerror(EFBIG)), qPrintable(strMessage));
    QCOMPARE(ReadWholeFile(store.Folder() + "/prog.s"), QByteArray("old\n"));
    QCOMPARE(HiddenFiles(store.Folder()), QStringList());
}

void DisassemblerDlgTest::programEndsWhenTheListingIsComplete()
{
    CScratchStore store;
    const QString strImage = store.Folder() + "/prog.rom";
    WriteWholeFile(strImage, SampleImage(512));
    // Shows that the lambda found the dialog and pressed the button, so that a listing and an
    // ended program are the result of this run.
    bool bDriven = false;
    QTimer::singleShot(0, [&] {
        auto* pDlg = qobject_cast<CDisassemblerDlg*>(QApplication::activeModalWidget());
        if (pDlg == nullptr)
            return;
        Edit(*pDlg, IDC_SOURCE_FILE)->setText(strImage);
        Edit(*pDlg, IDC_ASM_FILE)->setText(store.Folder() + "/prog.asm");
        Edit(*pDlg, IDC_START)->setText("0");
        Edit(*pDlg, IDC_END)->setText("7FF");
        Edit(*pDlg, IDC_OFFSET)->setText("bfc00000");
        Press(*pDlg, IDOK);
        bDriven = true;
    });
    CDisassemblerApp app;
    // Nothing here closes the dialog. InitInstance comes back because the finished listing ends
    // it, and false tells the caller that there is no message loop left to run.
    QCOMPARE(app.InitInstance(), false);
    QVERIFY(bDriven);
    // No .def is passed to the batch run: the path was typed and not browsed, so the dialog has
    // none either.
    QCOMPARE(ReadWholeFile(store.Folder() + "/prog.asm"),
             BatchListing(strImage, "0", "7FF", "bfc00000", false, QString(), store.Folder() + "/batch.asm"));
    QVERIFY(store.StoreText().contains("\"StartAddress\"=dword:bfc00000\n"));
    QVERIFY(store.StoreText().contains("\"Little Endian\"=dword:00000000\n"));
}

void DisassemblerDlgTest::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("image"); // Run: the file; Error: the message
    using A = DialogCommandLine::Action;
    QTest::newRow("none") << QStringList() << int(A::Run) << "";
    QTest::newRow("a file") << QStringList({"SLUS_123.45"}) << int(A::Run) << "SLUS_123.45";
    QTest::newRow("'-' is a file") << QStringList({"-"}) << int(A::Run) << "-";
    // After "--" a leading dash no longer marks an option, so -x.bin is taken as the file.
    QTest::newRow("a file after --") << QStringList({"--", "-x.bin"}) << int(A::Run) << "-x.bin";
    // Help is answered even with a file before it and an unknown option after it, so neither of
    // them turns the line into an error.
    QTest::newRow("--help wins") << QStringList({"a", "--help", "--bogus"}) << int(A::Help) << "";
    QTest::newRow("-h") << QStringList({"-h"}) << int(A::Help) << "";
    QTest::newRow("--version") << QStringList({"--version"}) << int(A::Version) << "";
    QTest::newRow("unknown option") << QStringList({"--bogus"}) << int(A::Error) << "unknown option '--bogus'";
    QTest::newRow("two files") << QStringList({"a", "b"}) << int(A::Error) << "one FILE at most, 2 given";
}

void DisassemblerDlgTest::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QString, image);
    const DialogCommandLine line = ParseDialogCommandLine(args);
    QCOMPARE(int(line.action), action);
    // The image column serves two purposes: for an error row it holds the message, for the others
    // the file name, empty where none was given.
    QCOMPARE(line.action == DialogCommandLine::Action::Error ? line.strError : line.strImage, image);
}

// `vorentix FILE` (and the desktop entry's %f): the dialog opens with the
// file picked, the fields as "..." fills them, a relative name made whole.
void DisassemblerDlgTest::fileOnTheCommandLineIsPickedAsBrowsePicksIt()
{
    CScratchStore store;
    exe_fixture::ConsoleExe exe;
    exe.text = {0x27BDFFE8, 0x03E00008, 0x00000000};
    WriteWholeFile(store.Folder() + "/MAIN", QByteArray::fromStdString(exe.Bytes()));
    // A dialog filled through Browse provides the expected values, so the test holds the two ways
    // of picking a file to the same result without spelling out each field.
    CDisassemblerApp browsed;
    CTestDlg expected(browsed);
    expected.m_strAnswer = store.Folder() + "/MAIN";
    Press(expected, IDC_BROWSE);
    QVERIFY(expected.m_errors.isEmpty());

    // The relative name below needs the scratch folder as the current directory. That setting is
    // the process's, so it is put back before the first check that could leave the test.
    const QString strOld = QDir::currentPath();
    QDir::setCurrent(store.Folder());
    QStringList fields;
    QTimer::singleShot(0, [&] {
        auto* pDlg = qobject_cast<CDisassemblerDlg*>(QApplication::activeModalWidget());
        if (pDlg == nullptr)
            return;
        (void)QTest::qWaitFor([&] { return !Edit(*pDlg, IDC_SOURCE_FILE)->text().isEmpty(); }, 5000);
        // Gathered in the same order as want below, since the two lists are compared position by
        // position.
        for (int nId : {IDC_SOURCE_FILE, IDC_ASM_FILE, IDC_START, IDC_END, IDC_OFFSET})
            fields << Edit(*pDlg, nId)->text();
        fields << (LittleEndianBox(*pDlg)->isChecked() ? "little" : "big") << pDlg->m_strDefFile
               << GetDlgItem(*pDlg, IDC_SOURCE_FILE)->toolTip();
        // Ends the dialog without a run, so InitInstance returns and the collected texts can be
        // compared.
        pDlg->reject();
    });
    CDisassemblerApp app;
    app.m_strImage = QStringLiteral("MAIN");
    app.InitInstance();
    QDir::setCurrent(strOld);
    QStringList want;
    for (int nId : {IDC_SOURCE_FILE, IDC_ASM_FILE, IDC_START, IDC_END, IDC_OFFSET})
        want << Edit(expected, nId)->text();
    want << (LittleEndianBox(expected)->isChecked() ? "little" : "big") << expected.m_strDefFile
         << GetDlgItem(expected, IDC_SOURCE_FILE)->toolTip();
    QCOMPARE(fields, want);
    QCOMPARE(want.at(2), QStringLiteral("00000800")); // read as the executable it is
}

// The installed program: help and version without a display, usage errors
// in the GNU manner.
void DisassemblerDlgTest::programAnswersHelpAndRefusesBadArguments()
{
    struct Case {
        QStringList args;
        // Set for the options that must work without a display. The usage errors run with the
        // test's own environment.
        bool bNoDisplay;
        int nStatus;
        QByteArray out, err;
    };
    const Case cases[] = {
        {{"--help"}, true, 0, "Usage: vorentix [FILE]\n", ""},
        {{"--version"}, true, 0, "vorentix " VORENTIX_VERSION "\n", ""},
        {{"--bogus"},
         false,
         2,
         "",
         "vorentix: unknown option '--bogus'\nTry 'vorentix --help' for more information.\n"},
        {{"a.bin", "b.bin"}, false, 2, "", "vorentix: one FILE at most, 2 given\n"},
    };
    for (const Case& c : cases) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (c.bNoDisplay) {
            // With none of these set, creating a QApplication would end the program with an error
            // about its platform. Status 0 therefore shows that help and version are answered
            // before that point.
            for (const char* pszName : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(pszName));
        }
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VORENTIX_DIALOG), c.args);
        // A program that opened its dialog instead of refusing the arguments would sit waiting for
        // a user, and the time limit turns that into a failure.
        QVERIFY2(program.waitForFinished(20000), qPrintable(c.args.join(' ')));
        QCOMPARE(program.exitCode(), c.nStatus);
        QVERIFY2(program.readAllStandardOutput().startsWith(c.out), qPrintable(c.args.join(' ')));
        QVERIFY2(program.readAllStandardError().contains(c.err), qPrintable(c.args.join(' ')));
    }
}

// Creates the QApplication the widgets need before any test runs. The generated .moc file has to
// be included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(DisassemblerDlgTest)
#include "DisassemblerDlgTest.moc"
