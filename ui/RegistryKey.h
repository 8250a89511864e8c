// One open key of the per-user registry store, with typed reads and writes of its values.
#pragma once

#include "settings/Archive.h"
#include "settings/RegistryStore.h"

#include <cstdint>
#include <string>

struct POINT {
    int32_t x;
    int32_t y;
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

constexpr uint32_t SW_SHOWNORMAL = 1;
constexpr uint32_t SW_SHOWMINIMIZED = 2;
constexpr uint32_t SW_SHOWMAXIMIZED = 3;

// Where a top-level window sits and how it is shown.
struct WINDOWPLACEMENT {
    uint32_t length;
    uint32_t flags;
    uint32_t showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);

// A window whose placement can be read and applied (the toolkit's side lives in ui/WindowPlacement).
class CPlacementWindow {
public:
    virtual ~CPlacementWindow() = default;
    virtual bool GetWindowPlacement(WINDOWPLACEMENT* pPlacement) const = 0;
    virtual bool SetWindowPlacement(const WINDOWPLACEMENT* pPlacement) = 0;
};

class CRegistryKeyBase : public CObject {
public:
    ~CRegistryKeyBase() override {}
};

// Every BOOL-like result is true exactly when the store reported success,
// unless the operation says otherwise. Nothing here shows a message or throws.
class CRegistryKey : public CRegistryKeyBase {
public:
    explicit CRegistryKey(HKEY hRoot) : m_hKey(hRoot) {}
    ~CRegistryKey() override;
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    bool Open(HKEY hParent, const std::string& strPath);
    // Opens below the current key, which stays open: the caller's to close.
    bool Open(const std::string& strPath);
    bool OpenKey(HKEY hParent, const std::string& strPath);
    bool OpenKey(const std::string& strPath);
    void Close();
    bool Create(HKEY hParent, const std::string& strPath, DWORD dwOptions);
    bool DeleteKey(HKEY hParent, const std::string& strPath);

    bool ValueExists(const std::string& strName);
    bool DeleteValue(const std::string& strName);
    bool WriteString(const std::string& strName, const std::string& strValue);
    // True once the value is known to be a REG_SZ, even if its text could then not be read.
    bool ReadString(const std::string& strName, std::string& strValue);
    bool WriteDword(const std::string& strName, const DWORD& dwValue);
    // True only for a REG_DWORD read without error; dwValue is untouched otherwise.
    bool ReadDword(const std::string& strName, DWORD& dwValue);
    // A 40-byte REG_BINARY: the placement's ten fields, little-endian, without its length.
    bool WriteWindowPlacement(const std::string& strName, const CPlacementWindow& window);
    bool ReadWindowPlacement(const std::string& strName, CPlacementWindow& window);
    // A REG_BINARY holding exactly what the object's Serialize writes.
    bool WriteObject(const std::string& strName, CObject& object);
    // False, besides the store's failures, when the blob ran short of what Serialize read.
    bool ReadObject(const std::string& strName, CObject& object);

    HKEY m_hKey;
    std::string m_strPath;

private:
    bool WriteBlob(const std::string& strName, CMemFile& file);
};
