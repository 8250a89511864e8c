// The settings store: the two settings of the application object and the registry key class.
#include "UiTestSupport.h"

#include "ui/DisassemblerApp.h"
#include "ui/RegistryKey.h"
#include "ui/WindowPlacement.h"

#include <QDir>
#include <QTest>

#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Rows that expect a value put this line and its blank line first; a store without them is
// expected to read as if it were empty.
const QByteArray kHeader = "Windows Registry Editor Version 5.00\n\n";
const QByteArray kSettingsSection = "[HKEY_CURRENT_USER\\Software\\Quillane\\Tessavo\\Settings]\n";

// A record with a fixed and a variable part, as an object blob holds one.
class CSample : public CObject {
public:
    // The blob carries no field names or types, so reading must take the members in exactly the
    // order in which they were stored. A new member has to be added to both branches at the same
    // place.
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << m_nNumber << m_strName;
        else
            ar >> m_nNumber >> m_strName;
    }
    uint32_t m_nNumber = 0;
    std::string m_strName;
};

// A key object opened on a fresh key of its own.
class CScratchKey : public CRegistryKey {
public:
    // The base starts out on the predefined root, and Create then moves m_hKey to the test's own
    // key. A CScratchStore must already exist, so that the key is made in the scratch store.
    CScratchKey() : CRegistryKey(HKEY_CURRENT_USER)
    {
        Create(HKEY_CURRENT_USER, "Software\\Test", REG_OPTION_NON_VOLATILE);
    }
};

} // namespace

// Each test sets up a CScratchStore before it touches an application object or a key. Some tests
// write the store's text and read it through the classes, others do the reverse, so both the file
// format and the behaviour of the calls are pinned down.
class SettingsStoreTest : public QObject {
    Q_OBJECT
private slots:
    void firstRunReadsZeroAndOffAndCreatesNothing();
    void loadSettings_data();
    void loadSettings();
    void saveCreatesTheKeyAndReplacesAValueOfAnotherType();
    void aFailedSaveKeepsThePreviousStore();
    void dwordsAndStrings();
    void openCloseAndDelete();
    void windowPlacementRoundTrip();
    void windowPlacementRefusesOtherBlobs_data();
    void windowPlacementRefusesOtherBlobs();
    void objectBlob();
};

void SettingsStoreTest::firstRunReadsZeroAndOffAndCreatesNothing()
{
    CScratchStore store;
    CDisassemblerApp app;
    app.LoadSettings();
    QCOMPARE(app.m_nStartAddress, 0u);
    QCOMPARE(app.m_bLittleEndian, 0u);
    // Loading must only read: looking for a missing key may not create it or the file.
    QVERIFY(!QFile::exists(store.StoreFile()));
}

void SettingsStoreTest::loadSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("startAddress");
    QTest::addColumn<uint>("littleEndian");
    QTest::newRow("both") << kHeader + kSettingsSection + "\"StartAddress\"=dword:bfc00000\n\"Little Endian\"=dword:1\n"
                          << 0xBFC00000u << 1u;
    // Loading keeps the number as it is, here 7. Turning it into 1 happens later, when the dialog
    // saves the state of its check box.
    QTest::newRow("any non-zero flag") << kHeader + kSettingsSection + "\"Little Endian\"=dword:00000007\n" << 0u << 7u;
    // The two values are read independently, so one of the wrong type falls back to 0 without
    // affecting the other.
    QTest::newRow("string address is ignored, flag still read")
        << kHeader + kSettingsSection + "\"StartAddress\"=\"bfc00000\"\n\"Little Endian\"=dword:1\n"
        << 0u << 1u;
    // The four bytes would make a full dword, but hex: marks them as binary. The type decides, not
    // the size.
    QTest::newRow("binary address is ignored") << kHeader + kSettingsSection + "\"StartAddress\"=hex:00,00,c0,bf\n"
                                               << 0u << 0u;
    QTest::newRow("another key") << kHeader + "[HKEY_CURRENT_USER\\Software\\Other]\n\"StartAddress\"=dword:1\n"
                                 << 0u << 0u;
    // The address line is well formed, yet 0 is expected: one malformed line makes the whole file
    // count as unreadable, so half of a damaged store is not used.
    QTest::newRow("malformed file") << kHeader + kSettingsSection +
                                           "\"StartAddress\"=dword:bfc00000\n\"Little Endian\"=dword:\n"
                                    << 0u << 0u;
    QTest::newRow("no header") << kSettingsSection + "\"StartAddress\"=dword:bfc00000\n" << 0u << 0u;
    QTest::newRow("truncated in the header") << QByteArray("Windows Registry Ed") << 0u << 0u;
    QTest::newRow("truncated in a value")
        << kHeader + kSettingsSection + "\"StartAddress\"=dword:bfc00000\n\"Little Endian\"=dwo" << 0u << 0u;
    QTest::newRow("truncated in a value name")
        << kHeader + kSettingsSection + "\"StartAddress\"=dword:bfc00000\n\"Little End" << 0u << 0u;
    // The explicit length of 5 is needed because the data begins with a zero byte, at which a
    // plain C string would end.
    QTest::newRow("binary bytes after good lines")
        << kHeader + kSettingsSection + "\"StartAddress\"=dword:bfc00000\n" + QByteArray("\0\xFF\x13\x80\n", 5) << 0u
        << 0u;
    // The literal is split after \x7F because a hex escape takes in all the hex digits that
    // follow, and the E of ELF is one.
    QTest::newRow("binary from the start") << QByteArray("\x7F"
                                                         "ELF\x02\x01\x01\0\0\0\xFF\xFE\n\n\0",
                                                         16)
                                           << 0u << 0u;
    // hex(4) spells out the bytes of a dword. Two bytes are too few, so this value is ignored, but
    // the line is well formed and the flag after it is still read.
    QTest::newRow("dword of two bytes") << kHeader + kSettingsSection +
                                               "\"StartAddress\"=hex(4):00,c0\n\"Little Endian\"=dword:1\n"
                                        << 0u << 1u;
    QTest::newRow("dword of five bytes") << kHeader + kSettingsSection +
                                                "\"StartAddress\"=hex(4):00,00,c0,bf,00\n\"Little Endian\"=dword:1\n"
                                         << 0u << 1u;
    QTest::newRow("flag as a string") << kHeader + kSettingsSection + "\"Little Endian\"=\"1\"\n" << 0u << 0u;
}

void SettingsStoreTest::loadSettings()
{
    QFETCH(QByteArray, text);
    QFETCH(uint, startAddress);
    QFETCH(uint, littleEndian);
    CScratchStore store;
    store.WriteStore(text);
    CDisassemblerApp app;
    app.LoadSettings();
    QCOMPARE(app.m_nStartAddress, startAddress);
    QCOMPARE(app.m_bLittleEndian, littleEndian);
}

void SettingsStoreTest::saveCreatesTheKeyAndReplacesAValueOfAnotherType()
{
    CScratchStore store;
    CDisassemblerApp app;
    app.m_nStartAddress = 0xBFC00000;
    app.m_bLittleEndian = 1;
    app.SaveSettings();
    // The text is compared whole, which fixes the format: a section for each key on the path with
    // parents first, values in name order and dwords as eight lower-case digits.
    QCOMPARE(store.StoreText(), kHeader +
                                    "[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Quillane]\n\n"
                                    "[HKEY_CURRENT_USER\\Software\\Quillane\\Tessavo]\n\n" +
                                    kSettingsSection +
                                    "\"Little Endian\"=dword:00000001\n\"StartAddress\"=dword:bfc00000\n\n");

    // The file is replaced behind the application object's back. The next save has to start from
    // this text, or the unrelated value Other would be lost.
    store.WriteStore(kHeader + kSettingsSection + "\"StartAddress\"=\"text\"\n\"Other\"=dword:5\n");
    app.m_nStartAddress = 0x80010000;
    app.m_bLittleEndian = 0;
    app.SaveSettings();
    CDisassemblerApp reloaded;
    reloaded.LoadSettings();
    QCOMPARE(reloaded.m_nStartAddress, 0x80010000u);
    // Saving changes the type along with the data: the string is replaced by a dword.
    QVERIFY(store.StoreText().contains("\"StartAddress\"=dword:80010000\n"));
    QVERIFY(store.StoreText().contains("\"Other\"=dword:00000005\n"));
}

void SettingsStoreTest::aFailedSaveKeepsThePreviousStore()
{
    CScratchStore store;
    const QByteArray before = kHeader + kSettingsSection +
                              "\"Little Endian\"=dword:00000001\n"
                              "\"StartAddress\"=dword:80010000\n\n";
    store.WriteStore(before);
    // A file size limit makes the write fail part way, as a full disk does,
    // whoever runs the test (root included).
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored at this point because its default action would end the process. With it
    // ignored, a write past the limit fails with EFBIG, which the save can report.
    rlimit oldLimit{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit limit = oldLimit;
    // Only the soft limit is lowered, to 16 bytes, less than the header line alone. The hard limit
    // stays, so the old value can be set again afterwards.
    limit.rlim_cur = 16;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    CDisassemblerApp app;
    app.m_nStartAddress = 0xBFC00000;
    app.m_bLittleEndian = 0;
    // Standard error into a pipe (the file size limit holds for a file), to
    // see what the save said.
    int fdPipe[2];
    QCOMPARE(::pipe(fdPipe), 0);
    // Anything still buffered has to go to the real standard error before descriptor 2 is
    // switched, or it would end up in the captured text.
    std::fflush(stderr);
    const int fdOldErr = ::dup(2);
    ::dup2(fdPipe[1], 2);
    app.SaveSettings();
    std::fflush(stderr);
    ::dup2(fdOldErr, 2);
    ::close(fdOldErr);
    ::close(fdPipe[1]);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    // Signal, limit and standard error are all put back before the results are checked, because a
    // failing QCOMPARE returns at once and would leave them changed for later tests.
    std::signal(SIGXFSZ, oldSignal);
    QByteArray said;
    char buf[512];
    // The loop ends at end of file, which a pipe reports only when no write end is open. That is
    // why descriptor 2 was restored and fdPipe[1] closed first.
    for (ssize_t n; (n = ::read(fdPipe[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(fdPipe[0]);

    // Said once, with the file and the cause.
    QCOMPARE(said, "vorentix: cannot save the settings to " + QFile::encodeName(store.StoreFile()) + ": " +
                       QByteArray(std::strerror(EFBIG)) + "\n");
    QCOMPARE(store.StoreText(), before);
    // Exactly one file may remain in the folder: the failed save must not leave a partly written
    // file beside the store.
    QCOMPARE(QDir(store.Folder() + QStringLiteral("/vorentix")).entryList(QDir::Files).size(), 1);
    CDisassemblerApp reloaded;
    reloaded.LoadSettings();
    QCOMPARE(reloaded.m_nStartAddress, 0x80010000u);
    QCOMPARE(reloaded.m_bLittleEndian, 1u);
}

void SettingsStoreTest::dwordsAndStrings()
{
    CScratchStore store;
    CScratchKey key;
    // This shows that Create in the scratch key's constructor succeeded and that the tests do not
    // write directly under the root.
    QVERIFY(key.m_hKey != HKEY_CURRENT_USER && key.m_hKey != nullptr);
    QVERIFY(key.WriteString("Text", "hello"));
    QVERIFY(key.WriteDword("Number", 0x12345678));
    const DWORD dwExpand = REG_EXPAND_SZ;
    // The length of 4 counts the three characters and the terminating zero.
    QCOMPARE(RegSetValueExA(key.m_hKey, "Expand", 0, dwExpand, reinterpret_cast<const BYTE*>("%X%"), 4), ERROR_SUCCESS);
    // Only the two letters are stored, without a terminator. ReadString must find the end from the
    // stored size and return AB with nothing after it.
    QCOMPARE(RegSetValueExA(key.m_hKey, "Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("AB"), 2),
             ERROR_SUCCESS);

    std::string strText = "unchanged";
    QVERIFY(key.ReadString("Text", strText));
    QCOMPARE(strText, std::string("hello"));
    QVERIFY(key.ReadString("Unterminated", strText));
    QCOMPARE(strText, std::string("AB"));
    strText = "unchanged";
    // REG_EXPAND_SZ is refused although it holds text: ReadString accepts plain REG_SZ alone.
    QVERIFY(!key.ReadString("Expand", strText));
    QVERIFY(!key.ReadString("Number", strText));
    QVERIFY(!key.ReadString("Missing", strText));
    // A failed read leaves the caller's variable alone, so a default set beforehand stays valid.
    QCOMPARE(strText, std::string("unchanged"));

    DWORD dw = 7;
    QVERIFY(key.ReadDword("Number", dw));
    QCOMPARE(dw, 0x12345678u);
    dw = 7;
    QVERIFY(!key.ReadDword("Text", dw));
    QVERIFY(!key.ReadDword("Missing", dw));
    QCOMPARE(dw, 7u);
}

void SettingsStoreTest::openCloseAndDelete()
{
    CScratchStore store;
    {
        // The key object goes out of scope before the checks begin, so what follows reads the
        // stored key through a new object.
        CRegistryKey key(HKEY_CURRENT_USER);
        QVERIFY(key.Create(HKEY_CURRENT_USER, "A\\B\\C", REG_OPTION_NON_VOLATILE));
        QVERIFY(key.WriteDword("v", 1));
    }
    CRegistryKey key(HKEY_CURRENT_USER);
    QVERIFY(!key.Open(HKEY_CURRENT_USER, "A\\Missing"));
    // A failed Open leaves no handle but still records the path it tried, as the next check shows.
    QCOMPARE(key.m_hKey, nullptr);
    QCOMPARE(key.m_strPath, std::string("A\\Missing"));
    QVERIFY(key.OpenKey(HKEY_CURRENT_USER, "A"));
    QCOMPARE(key.m_strPath, std::string("A\\Missing")); // OpenKey leaves the path alone
    // Open with a relative path puts the child's handle into m_hKey and does not close the old
    // one. The parent has to be copied here, or nothing could close it later.
    const HKEY hParent = key.m_hKey;
    QVERIFY(key.Open("B\\C"));
    QCOMPARE(key.m_strPath, std::string("B\\C"));
    QVERIFY(key.ValueExists("v"));
    QVERIFY(!key.ValueExists("w"));
    QVERIFY(key.DeleteValue("v"));
    QVERIFY(!key.ValueExists("v"));
    RegCloseKey(hParent); // the relative open leaves its parent to the caller
    key.Close();
    QCOMPARE(key.m_hKey, nullptr);
    key.Close(); // nothing to close twice

    // A key that still has a subkey is not deleted, so C has to go before B could.
    QVERIFY(!key.DeleteKey(HKEY_CURRENT_USER, "A\\B"));
    QVERIFY(key.DeleteKey(HKEY_CURRENT_USER, "A\\B\\C"));
    QVERIFY(!key.OpenKey(HKEY_CURRENT_USER, "A\\B\\C"));
}

void SettingsStoreTest::windowPlacementRoundTrip()
{
    CScratchStore store;
    CScratchKey key;
    QWidget written;
    written.setGeometry(40, 50, 300, 200);
    QVERIFY(key.WriteWindowPlacement("Placement", CQtWindowPlacement(written)));
    // The blob is ten little-endian 32-bit numbers, 40 bytes. The last four are edges and not
    // sizes: left 0x28 = 40, top 0x32 = 50, right 40 + 300 = 0x154 and bottom 50 + 200 = 0xFA.
    QVERIFY(store.StoreText().contains("\"Placement\"=hex:00,00,00,00,01,00,00,00,ff,ff,ff,ff,ff,ff,ff,ff,"
                                       "ff,ff,ff,ff,ff,ff,ff,ff,28,00,00,00,32,00,00,00,54,01,00,00,fa,00,00,00\n"));

    QWidget restored;
    // The second window starts with another geometry, so the final comparison can only succeed if
    // the placement was applied.
    restored.setGeometry(1, 2, 30, 40);
    CQtWindowPlacement placement(restored);
    QVERIFY(key.ReadWindowPlacement("Placement", placement));
    QCOMPARE(restored.geometry(), QRect(40, 50, 300, 200));
}

void SettingsStoreTest::windowPlacementRefusesOtherBlobs_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<int>("size");
    QTest::newRow("45 bytes") << uint(REG_BINARY) << 45;
    QTest::newRow("39 bytes") << uint(REG_BINARY) << 39;
    // The size of 40 is the right one here, so this row is refused for its type alone.
    QTest::newRow("a string") << uint(REG_SZ) << 40;
    // A size of -1 tells the test to write no value at all.
    QTest::newRow("missing") << uint(REG_NONE) << -1;
}

void SettingsStoreTest::windowPlacementRefusesOtherBlobs()
{
    QFETCH(uint, type);
    QFETCH(int, size);
    CScratchStore store;
    CScratchKey key;
    if (size >= 0) {
        const QByteArray bytes(size, '\x10');
        QCOMPARE(RegSetValueExA(key.m_hKey, "Placement", 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(size)),
                 ERROR_SUCCESS);
    }
    QWidget window;
    window.setGeometry(1, 2, 30, 40);
    CQtWindowPlacement placement(window);
    QVERIFY(!key.ReadWindowPlacement("Placement", placement));
    // A refused blob must not be applied even in part, so the window keeps its geometry.
    QCOMPARE(window.geometry(), QRect(1, 2, 30, 40));
}

void SettingsStoreTest::objectBlob()
{
    CScratchStore store;
    CScratchKey key;
    CSample written;
    written.m_nNumber = 0x01020304;
    written.m_strName = "abc";
    QVERIFY(key.WriteObject("Object", written));
    // Exactly what Serialize wrote: the number, then the name's length and characters.
    QVERIFY(store.StoreText().contains("\"Object\"=hex:04,03,02,01,03,61,62,63\n"));

    CSample read;
    QVERIFY(key.ReadObject("Object", read));
    QCOMPARE(read.m_nNumber, 0x01020304u);
    QCOMPARE(read.m_strName, std::string("abc"));

    // A blob too short for the object it is read into is not a good read.
    QCOMPARE(
        RegSetValueExA(key.m_hKey, "Short", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x04\x03\x02\x01\xff"), 5),
        ERROR_SUCCESS);
    // The number can still be read from the first four bytes, but the length byte 0xFF announces
    // more than the blob holds. Running out of data has to make the whole read fail.
    QVERIFY(!key.ReadObject("Short", read));
    QVERIFY(!key.ReadObject("Missing", read));
    key.WriteString("Text", "abc");
    // A value of another type is refused as well, before its bytes could be taken for an object.
    QVERIFY(!key.ReadObject("Text", read));
}

QTEST_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
