// The registry key class: opening, creating and closing keys, and typed values and blobs.
#include "ui/RegistryKey.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Reads and writes registry values through the one handle in m_hKey, which the constructor, the
// open calls and Create set and Close releases. Strings and numbers go straight to the store,
// while placements and objects pass through a CArchive over a CMemFile and end up as a single
// binary value. Readers check the stored type before they hand anything back, and store errors are
// reduced to a bool. The constant is ten placement fields of four bytes each.
constexpr DWORD kPlacementBlobSize = 40;

bool Succeeded(LONG nResult)
{
    return nResult == ERROR_SUCCESS;
}

} // namespace

CRegistryKey::~CRegistryKey()
{
    Close();
}

bool CRegistryKey::Open(HKEY hParent, const std::string& strPath)
{
    // Recorded before the attempt, so m_strPath names the requested key even when opening fails.
    // OpenKey leaves it alone.
    m_strPath = strPath;
    return OpenKey(hParent, strPath);
}

bool CRegistryKey::Open(const std::string& strPath)
{
    // Only the part below the current key is kept here; the parent's path is not put in front.
    m_strPath = strPath;
    return OpenKey(strPath);
}

bool CRegistryKey::OpenKey(HKEY hParent, const std::string& strPath)
{
    return Succeeded(RegOpenKeyExA(hParent, strPath.c_str(), 0, KEY_ALL_ACCESS, &m_hKey));
}

bool CRegistryKey::OpenKey(const std::string& strPath)
{
    // m_hKey goes in by value as the parent and is also where the child's handle is stored, so
    // after success Close acts on the child.
    return OpenKey(m_hKey, strPath);
}

void CRegistryKey::Close()
{
    if (m_hKey != nullptr) {
        RegCloseKey(m_hKey);
        // Clearing the handle makes a second Close harmless, such as the destructor's after an
        // explicit one.
        m_hKey = nullptr;
    }
}

bool CRegistryKey::Create(HKEY hParent, const std::string& strPath, DWORD dwOptions)
{
    // The disposition is not passed on, so the result does not tell a new key from an existing
    // one.
    DWORD dwDisposition = 0;
    return Succeeded(RegCreateKeyExA(hParent, strPath.c_str(), 0, nullptr, dwOptions, KEY_ALL_ACCESS, nullptr, &m_hKey,
                                     &dwDisposition));
}

bool CRegistryKey::DeleteKey(HKEY hParent, const std::string& strPath)
{
    return Succeeded(RegDeleteKeyA(hParent, strPath.c_str()));
}

bool CRegistryKey::ValueExists(const std::string& strName)
{
    // With no type, data or size requested, only the status counts: a value of whatever type
    // exists.
    return Succeeded(RegQueryValueExA(m_hKey, strName.c_str(), nullptr, nullptr, nullptr, nullptr));
}

bool CRegistryKey::DeleteValue(const std::string& strName)
{
    return Succeeded(RegDeleteValueA(m_hKey, strName.c_str()));
}

bool CRegistryKey::WriteString(const std::string& strName, const std::string& strValue)
{
    // The size includes the terminating NUL, so "abc" is stored as 4 bytes.
    return Succeeded(RegSetValueExA(m_hKey, strName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(strValue.c_str()),
                                    static_cast<DWORD>(strValue.size() + 1)));
}

bool CRegistryKey::ReadString(const std::string& strName, std::string& strValue)
{
    DWORD dwType = REG_NONE;
    DWORD cbData = 0;
    // The first query fetches only type and size, so the buffer can be sized before the second one
    // reads the text.
    if (!Succeeded(RegQueryValueExA(m_hKey, strName.c_str(), nullptr, &dwType, nullptr, &cbData)) || dwType != REG_SZ)
        return false;
    std::vector<BYTE> buffer(cbData);
    if (Succeeded(RegQueryValueExA(m_hKey, strName.c_str(), nullptr, &dwType, buffer.data(), &cbData)) &&
        dwType == REG_SZ) {
        // A stored text need not end in a NUL: never read past its size.
        const auto* pText = reinterpret_cast<const char*>(buffer.data());
        const std::string_view text(pText, std::min<size_t>(cbData, buffer.size()));
        // The text ends at the first NUL, or at the end of the data if there is none: the bytes of
        // "ab", NUL, "cd" give "ab".
        strValue = std::string(text.substr(0, text.find('\0')));
    }
    return true;
}

bool CRegistryKey::WriteDword(const std::string& strName, const DWORD& dwValue)
{
    // Splitting by shifts fixes the stored order as little-endian on any host: 0x12345678 becomes
    // 78 56 34 12.
    const BYTE bytes[4] = {static_cast<BYTE>(dwValue), static_cast<BYTE>(dwValue >> 8),
                           static_cast<BYTE>(dwValue >> 16), static_cast<BYTE>(dwValue >> 24)};
    return Succeeded(RegSetValueExA(m_hKey, strName.c_str(), 0, REG_DWORD, bytes, 4));
}

bool CRegistryKey::ReadDword(const std::string& strName, DWORD& dwValue)
{
    DWORD dwType = REG_NONE;
    BYTE bytes[4] = {};
    DWORD cbData = 4;
    // A REG_DWORD of fewer than 4 bytes (a hand-edited hex(4) line) is no
    // number: taking it would make one up from the bytes that are missing.
    if (!Succeeded(RegQueryValueExA(m_hKey, strName.c_str(), nullptr, &dwType, bytes, &cbData)) ||
        dwType != REG_DWORD || cbData != 4)
        return false;
    // The top byte is widened to DWORD first, because as a plain int a value of 0x80 or more would
    // be shifted into the sign bit.
    dwValue = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | DWORD{bytes[3]} << 24;
    return true;
}

bool CRegistryKey::WriteBlob(const std::string& strName, CMemFile& file)
{
    const std::vector<uint8_t> bytes = file.Detach();
    return Succeeded(
        RegSetValueExA(m_hKey, strName.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())));
}

bool CRegistryKey::WriteWindowPlacement(const std::string& strName, const CPlacementWindow& window)
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    window.GetWindowPlacement(&wp);
    CMemFile file;
    CArchive ar(file, CArchive::store);
    // This order is the stored format and must match the load in ReadWindowPlacement field for
    // field.
    ar << wp.flags << wp.showCmd << wp.ptMinPosition.x << wp.ptMinPosition.y << wp.ptMaxPosition.x << wp.ptMaxPosition.y
       << wp.rcNormalPosition.left << wp.rcNormalPosition.top << wp.rcNormalPosition.right
       << wp.rcNormalPosition.bottom;
    return WriteBlob(strName, file);
}

bool CRegistryKey::ReadWindowPlacement(const std::string& strName, CPlacementWindow& window)
{
    DWORD dwType = REG_NONE;
    // The buffer is 44 bytes and the blob needs 40, so sizes 40 to 44 are accepted and bytes after
    // the tenth field are ignored. A larger value makes the query fail.
    std::vector<BYTE> buffer(sizeof(WINDOWPLACEMENT));
    DWORD cbData = static_cast<DWORD>(buffer.size());
    if (!Succeeded(RegQueryValueExA(m_hKey, strName.c_str(), nullptr, &dwType, buffer.data(), &cbData)) ||
        dwType != REG_BINARY || cbData < kPlacementBlobSize)
        return false;
    WINDOWPLACEMENT wp{};
    CMemFile file(std::move(buffer));
    CArchive ar(file, CArchive::load);
    ar >> wp.flags >> wp.showCmd >> wp.ptMinPosition.x >> wp.ptMinPosition.y >> wp.ptMaxPosition.x >>
        wp.ptMaxPosition.y >> wp.rcNormalPosition.left >> wp.rcNormalPosition.top >> wp.rcNormalPosition.right >>
        wp.rcNormalPosition.bottom;
    // The blob carries no length, so it is filled in before the window sees the structure.
    wp.length = sizeof wp;
    window.SetWindowPlacement(&wp);
    return true;
}

bool CRegistryKey::WriteObject(const std::string& strName, CObject& object)
{
    CMemFile file;
    CArchive ar(file, CArchive::store);
    object.Serialize(ar);
    return WriteBlob(strName, file);
}

bool CRegistryKey::ReadObject(const std::string& strName, CObject& object)
{
    DWORD dwType = REG_NONE;
    DWORD cbData = 0;
    if (!Succeeded(RegQueryValueExA(m_hKey, strName.c_str(), nullptr, &dwType, nullptr, &cbData)) ||
        dwType != REG_BINARY)
        return false;
    std::vector<BYTE> buffer(cbData);
    if (!Succeeded(RegQueryValueExA(m_hKey, strName.c_str(), nullptr, &dwType, buffer.data(), &cbData)) ||
        dwType != REG_BINARY)
        return false;
    // The second query may report fewer bytes than the first; trimming keeps the leftover zeros
    // from being loaded as data.
    buffer.resize(cbData);
    CMemFile file(std::move(buffer));
    CArchive ar(file, CArchive::load);
    object.Serialize(ar);
    // Checked after loading, so on false the object may already have been changed by Serialize.
    return !ar.IsShort();
}
