// The per-user registry stand-in: its calls, its text file, and what it does with a bad file.
#include "TestSupport.h"

#include "settings/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets its own temporary folder as the configuration folder, so the store file starts
// out absent and the user's real settings stay untouched. The tests then work from both sides:
// they make registry calls and compare the file's text, or write the file's text and query it
// through the calls. The environment must be redirected before the first registry call and put
// back afterwards, since it belongs to the whole process. Later tests add what single calls cannot
// show: file modes and links, two processes saving at once, and sessions that group several calls.
class RegistryStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* pszOld = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // hold the old text afterwards. The optional keeps "not set" apart from "set to an empty
        // text".
        m_strOldConfig = pszOld != nullptr ? std::optional<std::string>(pszOld) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", std::filesystem::path(m_dir.File("x")).parent_path().c_str(), 1);
    }
    // Runs even when an assertion ended the test early. A variable that was not set is removed
    // again rather than set to an empty text, which would leave it defined for the tests that
    // follow.
    void TearDown() override
    {
        if (m_strOldConfig)
            ::setenv("XDG_CONFIG_HOME", m_strOldConfig->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // Built from the temporary folder, not by asking RegistryStorePath, so the first test can
    // compare two independent answers.
    std::string StorePath() const { return m_dir.File("vorentix/registry.reg"); }
    // Puts text in place without any registry call, as an editor would. The folder has to be
    // created first: until something has been saved it need not exist.
    void WriteStore(const std::string& strText)
    {
        std::filesystem::create_directories(m_dir.File("vorentix"));
        WriteFile(StorePath(), strText);
    }
    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. After a
    // failure the test therefore goes on, normally with a null handle. The caller closes the
    // handle.
    HKEY CreateKey(const char* pszPath)
    {
        HKEY hKey = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, pszPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        return hKey;
    }

    TempDir m_dir;
    // Empty when the variable was not set before the test.
    std::optional<std::string> m_strOldConfig;
};

TEST_F(RegistryStoreTest, LivesInTheXdgConfigFolder)
{
    EXPECT_EQ(RegistryStorePath(), StorePath());
    const std::string strHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
    EXPECT_EQ(RegistryStorePath(), "/home/someone/.config/vorentix/registry.reg");
    ::setenv("HOME", strHome.c_str(), 1);
}

// The values are set in an order that differs from the expected text: the file lists the default
// value first and the others by name, so its content does not depend on the order of the calls.
// Each parent key gets a section of its own although only the deepest one was asked for.
TEST_F(RegistryStoreTest, WritesEveryTypeInTheExportFormat)
{
    HKEY hKey = CreateKey("Software\\Quillane\\Tessavo\\Settings");
    // A DWORD's bytes run from the lowest to the highest, so 00 00 C0 BF is the number BFC00000,
    // and the file shows it as dword:bfc00000.
    const BYTE dword[4] = {0x00, 0x00, 0xC0, 0xBF};
    const BYTE blob[3] = {0x01, 0xAB, 0xFF};
    const char szText[] = "say \"hi\" C:\\x";
    const char szExpand[] = "%HOME%";
    // A line break cannot stand inside a quoted text on one line, so this REG_SZ is expected as
    // hex(1):61,0a,62,00. The hex form keeps the closing zero byte, which the quoted form leaves
    // out.
    const BYTE twoLines[] = {'a', '\n', 'b', 0};
    ASSERT_EQ(RegSetValueExA(hKey, "StartAddress", 0, REG_DWORD, dword, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(hKey, "Blob", 0, REG_BINARY, blob, 3), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(hKey, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(szText), sizeof szText),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(hKey, "Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(szExpand), sizeof szExpand),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(hKey, "Lines", 0, REG_SZ, twoLines, sizeof twoLines), ERROR_SUCCESS);
    // Three bytes do not make a DWORD. The type must still survive, so the file gets hex(4) with
    // the bytes as they are instead of the dword: form.
    ASSERT_EQ(RegSetValueExA(hKey, "Short", 0, REG_DWORD, blob, 3), ERROR_SUCCESS);
    // A null name addresses the key's default value, written as @ in the file.
    ASSERT_EQ(RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1), ERROR_SUCCESS);
    RegCloseKey(hKey);

    EXPECT_EQ(ReadFile(StorePath()), "Windows Registry Editor Version 5.00\n"
                                     "\n"
                                     "[HKEY_CURRENT_USER\\Software]\n"
                                     "\n"
                                     "[HKEY_CURRENT_USER\\Software\\Quillane]\n"
                                     "\n"
                                     "[HKEY_CURRENT_USER\\Software\\Quillane\\Tessavo]\n"
                                     "\n"
                                     "[HKEY_CURRENT_USER\\Software\\Quillane\\Tessavo\\Settings]\n"
                                     "@=\"\"\n"
                                     "\"Blob\"=hex:01,ab,ff\n"
                                     "\"Lines\"=hex(1):61,0a,62,00\n"
                                     "\"Path\"=hex(2):25,48,4f,4d,45,25,00\n"
                                     "\"Short\"=hex(4):01,ab,ff\n"
                                     "\"StartAddress\"=dword:bfc00000\n"
                                     "\"Text\"=\"say \\\"hi\\\" C:\\\\x\"\n"
                                     "\n");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.File("vorentix")), {}), 1);
}

// Reads a value back: its type and bytes.
struct ReadBack {
    LONG nResult;
    DWORD dwType;
    // The raw bytes, including a text's closing zero; empty when the query failed.
    std::string strData;
};

// Values of up to 64 bytes can be read. A longer one makes the call fail, so nResult holds the
// error and strData stays empty; check nResult where an empty value and a failure must be told
// apart.
ReadBack Query(HKEY hKey, const char* pszName)
{
    ReadBack r{};
    BYTE buf[64];
    DWORD cb = sizeof buf;
    r.nResult = RegQueryValueExA(hKey, pszName, nullptr, &r.dwType, buf, &cb);
    if (r.nResult == ERROR_SUCCESS)
        r.strData.assign(reinterpret_cast<const char*>(buf), cb);
    return r;
}

// The text has what an editor may leave behind: a byte order mark, CRLF line ends, a comment line,
// other upper and lower case in names, and a hex value continued on a second line by a backslash.
TEST_F(RegistryStoreTest, ReadsAFileAUserEdited)
{
    WriteStore("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
               "\r\n"
               "; edited by hand\r\n"
               "[hkey_current_user\\SOFTWARE\\quillane\\Tessavo\\Settings]\r\n"
               "\"startaddress\"=dword:1F\r\n"
               "\"Blob\"=hex:01,02,\\\r\n"
               "  03\r\n"
               "\"Text\"=\"a \\\"b\\\"\"\r\n"
               "@=hex(2):41,00\r\n");
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillane\\Tessavo\\Settings", 0, KEY_ALL_ACCESS, &hKey),
              ERROR_SUCCESS);
    const ReadBack dword = Query(hKey, "StartAddress");
    EXPECT_EQ(dword.dwType, REG_DWORD);
    // The length is given because the text holds zero bytes: 1F is stored as 1F 00 00 00, and
    // without the length the string would end after its first byte.
    EXPECT_EQ(dword.strData, std::string("\x1F\0\0\0", 4));
    EXPECT_EQ(Query(hKey, "BLOB").strData, "\x01\x02\x03");
    EXPECT_EQ(Query(hKey, "Text").strData, std::string("a \"b\"\0", 6));
    // An empty name reaches the default value just as a null one does when setting.
    EXPECT_EQ(Query(hKey, "").dwType, REG_EXPAND_SZ);
    RegCloseKey(hKey);
    // Parents of a key are keys.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillane", 0, KEY_ALL_ACCESS, &hKey), ERROR_SUCCESS);
    RegCloseKey(hKey);
}

// One bad line discards the whole store, not just that line. For example, dword:123456789 has nine
// hex digits, too many for 32 bits, and then even key K, whose own line is well formed, is not
// found.
TEST_F(RegistryStoreTest, ABadFileReadsAsAnEmptyStore)
{
    const std::string strKey = "[HKEY_CURRENT_USER\\K]\n";
    const char* const texts[] = {
        "",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n",
        "Windows Registry Editor Version 5.00\n\"v\"=dword:1\n" /* value before any key */,
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:123456789\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:xyz\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex:1,2g\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex:123\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"unterminated\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"bad \\q escape\"\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\nv=dword:1\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex(zz):00\n",
        "Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER\\K]\n",
        "\xFF\xFE\x00\x00garbage",
    };
    for (const char* pszText : texts) {
        WriteStore(pszText);
        HKEY hKey = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &hKey), ERROR_FILE_NOT_FOUND) << pszText;
        EXPECT_EQ(hKey, nullptr);
        // The second check goes to the root key itself, so a value standing before the first
        // section must not end up there.
        EXPECT_EQ(Query(HKEY_CURRENT_USER, "v").nResult, ERROR_FILE_NOT_FOUND) << pszText;
    }
    // A store that is a folder cannot be read either.
    std::filesystem::remove(StorePath());
    std::filesystem::create_directories(StorePath());
    HKEY hKey = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &hKey), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, AFailedWriteKeepsTheOldStoreAndLeavesNoTemporaryFile)
{
    HKEY hKey = CreateKey("K");
    // The same value is written again later on, so the failure expected there cannot come from the
    // data.
    const BYTE one[4] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExA(hKey, "v", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    const std::string strBefore = ReadFile(StorePath());
    // A folder standing where the rename must go makes every write fail.
    std::filesystem::rename(StorePath(), m_dir.File("saved.reg"));
    std::filesystem::create_directories(StorePath());
    // The two calls fail in different ways. Setting a value needs its key to exist, and a store
    // that cannot be read has no keys; creating a key has no such need and reports the failed
    // write.
    EXPECT_EQ(RegSetValueExA(hKey, "v", 0, REG_DWORD, one, 4), ERROR_FILE_NOT_FOUND); // the key is unreadable now
    HKEY hOther = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hOther, nullptr),
              ERROR_WRITE_FAULT);
    EXPECT_EQ(hOther, nullptr);
    // The one entry is the folder standing in for the store, so the failed writes left nothing
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.File("vorentix")), {}), 1);
    std::filesystem::remove(StorePath());
    std::filesystem::rename(m_dir.File("saved.reg"), StorePath());
    EXPECT_EQ(ReadFile(StorePath()), strBefore);
    RegCloseKey(hKey);

    // A file standing where the store's folder must go.
    std::filesystem::remove_all(m_dir.File("vorentix"));
    WriteFile(m_dir.File("vorentix"), "not a folder");
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hOther, nullptr),
              ERROR_WRITE_FAULT);
}

TEST_F(RegistryStoreTest, CallsAnswerAsTheRegistryDoes)
{
    // A change that finds nothing to change leaves no store behind.
    EXPECT_EQ(RegDeleteValueA(HKEY_CURRENT_USER, "v"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(StorePath()));

    HKEY hKey = CreateKey("A\\B");
    DWORD dwDisposition = 0;
    HKEY hAgain = nullptr;
    // Names are compared without regard to case: a\b opens the existing A\B and creates no second
    // key, which the disposition confirms.
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, "a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hAgain, &dwDisposition),
        ERROR_SUCCESS);
    EXPECT_EQ(dwDisposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(hAgain);

    const BYTE data[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(RegSetValueExA(hKey, "v", 0, REG_BINARY, data, 6), ERROR_SUCCESS);
    DWORD dwType = 0;
    DWORD cb = 0;
    // Without a buffer the call succeeds and only reports the size, so a caller can ask for it
    // before allocating.
    EXPECT_EQ(RegQueryValueExA(hKey, "v", nullptr, &dwType, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 6u);
    BYTE small[4] = {9, 9, 9, 9};
    cb = sizeof small;
    // With too little room, 4 bytes for 6, the call reports the size needed and leaves the buffer
    // alone, as the unchanged 9 shows.
    EXPECT_EQ(RegQueryValueExA(hKey, "v", nullptr, &dwType, small, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 6u);
    EXPECT_EQ(small[0], 9);
    // With no place for type, data or size, the call just tells whether the value exists.
    EXPECT_EQ(RegQueryValueExA(hKey, "v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(hKey, "w", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

    // Only a key without sub-keys can be deleted, so A can go only after A\B has.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A"), ERROR_ACCESS_DENIED); // it has a sub-key
    EXPECT_EQ(RegDeleteValueA(hKey, "v"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(hKey, "v"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_FILE_NOT_FOUND);
    // The handle outlives its key: it can still be closed, but calls through it no longer find
    // anything.
    EXPECT_EQ(RegSetValueExA(hKey, "v", 0, REG_BINARY, data, 6), ERROR_FILE_NOT_FOUND); // its key is gone
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A"), ERROR_SUCCESS);
    RegCloseKey(hKey);

    EXPECT_EQ(RegSetValueExA(nullptr, "v", 0, REG_BINARY, data, 6), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(nullptr, "v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// Names in the folder that are not the file's own: temporaries left behind.
std::vector<std::string> OthersIn(const std::string& strFolder, const std::string& strName)
{
    // Only the folder's own entries are looked at, not those of sub-folders. Their order is
    // unspecified, so callers should test only whether the list is empty or sort it.
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
        if (entry.path().filename() != strName)
            others.push_back(entry.path().filename().string());
    }
    return others;
}

// Gives 0 for a value that is absent, of another type or not four bytes long. The counter in the
// two-process test relies on this: its first save finds no Count and writes 1.
DWORD ReadDword(HKEY hKey, const char* pszName)
{
    const ReadBack r = Query(hKey, pszName);
    uint32_t n = 0;
    if (r.nResult == ERROR_SUCCESS && r.dwType == REG_DWORD && r.strData.size() == 4)
        std::memcpy(&n, r.strData.data(), 4);
    return n;
}

LONG WriteDword(HKEY hKey, const char* pszName, DWORD n)
{
    return RegSetValueExA(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
}

TEST_F(RegistryStoreTest, ASaveKeepsTheModeAndWritesThroughALink)
{
    // Mode 0444 is the hard case: the save must succeed although the owner has no write permission
    // on the file. The mode also serves as the value, so each round really changes the store.
    for (const mode_t nMode : {0644, 0600, 0640, 0444}) {
        HKEY hKey = CreateKey("K");
        ASSERT_EQ(::chmod(StorePath().c_str(), nMode), 0);
        ASSERT_EQ(WriteDword(hKey, "v", nMode), ERROR_SUCCESS) << std::oct << nMode;
        RegCloseKey(hKey);
        struct stat st {};
        ASSERT_EQ(::stat(StorePath().c_str(), &st), 0);
        // The mask drops the file type bits that stat returns along with the permissions.
        EXPECT_EQ(st.st_mode & 07777, nMode) << std::oct << nMode;
        ::chmod(StorePath().c_str(), 0644);
    }

    // The store as a link into another folder: the target takes the change,
    // the link stays, and neither folder keeps a temporary.
    std::filesystem::create_directories(m_dir.File("dotfiles"));
    std::filesystem::rename(StorePath(), m_dir.File("dotfiles/registry.reg"));
    // A relative link target counts from the link's own folder, so this leads from vorentix up and
    // into dotfiles.
    std::filesystem::create_symlink("../dotfiles/registry.reg", StorePath());
    HKEY hKey = CreateKey("K");
    ASSERT_EQ(WriteDword(hKey, "v", 0xC8), ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_TRUE(std::filesystem::is_symlink(StorePath()));
    EXPECT_NE(ReadFile(m_dir.File("dotfiles/registry.reg")).find("\"v\"=dword:000000c8"), std::string::npos);
    EXPECT_TRUE(OthersIn(m_dir.File("dotfiles"), "registry.reg").empty());
    EXPECT_TRUE(OthersIn(m_dir.File("vorentix"), "registry.reg").empty());
}

// Two processes saving 200 times each at once, as two dialogs would: each
// save reads a counter and writes it one higher, and writes its own value
// and the shared one, in one session (as the dialog saves) or in single
// calls. Nothing any save wrote is lost.
TEST_F(RegistryStoreTest, TwoProcessesSavingAtOnceLoseNothing)
{
    constexpr int kSaves = 200;
    for (const bool bSession : {true, false}) {
        // Each round starts without a store; otherwise the second would find the final numbers of
        // the first and could pass without saving anything.
        std::filesystem::remove(StorePath());
        pid_t children[2];
        for (int nChild = 0; nChild < 2; ++nChild) {
            children[nChild] = ::fork();
            ASSERT_GE(children[nChild], 0);
            // The parent goes straight on to start the second child and waits only later, so both
            // save at the same time. The child must leave through _exit: returning would run the
            // rest of the tests twice and remove the temporary folder under the other process.
            if (children[nChild] != 0)
                continue;
            bool bOk = true;
            const std::string strOwn = "Process" + std::to_string(nChild);
            for (DWORD i = 1; i <= kSaves && bOk; ++i) {
                // Made anew in each turn of the loop, so every save is a session of its own, and
                // left empty in the round with single calls.
                std::optional<CRegistrySession> session;
                if (bSession)
                    session.emplace(CRegistrySession::kChange);
                HKEY hKey = nullptr;
                bOk = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillane\\Tessavo\\Settings", 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &hKey, nullptr) == ERROR_SUCCESS;
                // Reading and then writing the counter is one step only within a session. With
                // single calls the other process could write in between and an increment would be
                // lost, so Count is neither kept nor checked in that round.
                if (bSession)
                    bOk = bOk && WriteDword(hKey, "Count", ReadDword(hKey, "Count") + 1) == ERROR_SUCCESS;
                bOk = bOk && WriteDword(hKey, strOwn.c_str(), i) == ERROR_SUCCESS;
                bOk = bOk && WriteDword(hKey, "StartAddress", i) == ERROR_SUCCESS;
                RegCloseKey(hKey);
                // Commit stands first so that it runs even after a failed call.
                if (session)
                    bOk = session->Commit() && bOk;
            }
            ::_exit(bOk ? 0 : 1);
        }
        for (const pid_t child : children) {
            int nStatus = 0;
            ASSERT_EQ(::waitpid(child, &nStatus, 0), child);
            EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << bSession;
        }
        HKEY hKey = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillane\\Tessavo\\Settings", 0, KEY_ALL_ACCESS, &hKey),
                  ERROR_SUCCESS);
        // Both children write 1 to 200 here, so whichever saves last leaves 200. Their own values
        // must also be 200, which fails if one process puts back an older copy of the other's
        // value. Count adds up both: 2 * 200 = 400.
        EXPECT_EQ(ReadDword(hKey, "StartAddress"), DWORD{kSaves}) << bSession;
        EXPECT_EQ(ReadDword(hKey, "Process0"), DWORD{kSaves}) << bSession;
        EXPECT_EQ(ReadDword(hKey, "Process1"), DWORD{kSaves}) << bSession;
        if (bSession) {
            EXPECT_EQ(ReadDword(hKey, "Count"), DWORD{2 * kSaves});
        }
        RegCloseKey(hKey);
        EXPECT_TRUE(OthersIn(m_dir.File("vorentix"), "registry.reg").empty());
    }
}

// A session reads the store once: what changes in the file after its first
// reading is seen by the next session, not by this one's later calls.
TEST_F(RegistryStoreTest, ASessionReadsTheStoreOnce)
{
    WriteStore("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:1\n");
    {
        // The calls below take no session argument; the object affects them just by being alive,
        // hence the inner block that ends it.
        CRegistrySession session(CRegistrySession::kRead);
        HKEY hKey = nullptr;
        // This call does the session's first reading, so it must come before the file is changed.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &hKey), ERROR_SUCCESS);
        WriteStore("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:2\n");
        EXPECT_EQ(ReadDword(hKey, "v"), 1u);
        // A change made in a session for reading goes to the file at once,
        // read again under the lock, and the session sees it.
        EXPECT_EQ(WriteDword(hKey, "w", 3), ERROR_SUCCESS);
        EXPECT_EQ(ReadDword(hKey, "v"), 2u);
        EXPECT_EQ(ReadDword(hKey, "w"), 3u);
        RegCloseKey(hKey);
        EXPECT_TRUE(session.Commit());
    }
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &hKey), ERROR_SUCCESS);
    // Both changes are in the file: writing w did not put back the 1 that the session had read
    // earlier for v.
    EXPECT_EQ(ReadDword(hKey, "v"), 2u);
    EXPECT_EQ(ReadDword(hKey, "w"), 3u);
    RegCloseKey(hKey);
}

// A store that cannot be read is not replaced by one holding only the new
// values: the change is refused and the session names the file and why.
TEST_F(RegistryStoreTest, AStoreThatCannotBeReadIsNotOverwritten)
{
    std::filesystem::create_directories(m_dir.File("vorentix"));
    // Opening a FIFO for reading normally blocks until a writer comes, so a store that simply
    // opened its path would hang here instead of failing.
    ASSERT_EQ(::mkfifo(StorePath().c_str(), 0644), 0);
    CRegistrySession session(CRegistrySession::kChange);
    HKEY hKey = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_WRITE_FAULT);
    EXPECT_FALSE(session.Commit());
    EXPECT_EQ(session.FailedFile(), StorePath());
    EXPECT_EQ(session.Cause(), "not a regular file");
    EXPECT_TRUE(std::filesystem::is_fifo(StorePath()));
    // A session that changed nothing has nothing to report.
    CRegistrySession reading(CRegistrySession::kRead);
    // Reading treats the unreadable store as empty and reports a missing key; only a change counts
    // as a failure, so this session commits successfully.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &hKey), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(reading.Commit());
}

} // namespace
