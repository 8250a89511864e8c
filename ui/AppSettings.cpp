// Loading and saving the application's two settings through the registry key class.
#include "ui/DisassemblerApp.h"
#include "ui/RegistryKey.h"

void CDisassemblerApp::LoadSettings()
{
    CRegistryKey key(HKEY_CURRENT_USER);
    key.Open(HKEY_CURRENT_USER, kSettingsKey);
    key.ReadDword("StartAddress", m_nStartAddress);
    key.ReadDword("Little Endian", m_bLittleEndian);
    key.Close();
}

void CDisassemblerApp::SaveSettings()
{
    CRegistryKey key(HKEY_CURRENT_USER);
    if (!key.OpenKey(HKEY_CURRENT_USER, kSettingsKey))
        key.Create(HKEY_CURRENT_USER, kSettingsKey, REG_OPTION_NON_VOLATILE);
    key.WriteDword("StartAddress", m_nStartAddress);
    key.WriteDword("Little Endian", m_bLittleEndian);
    key.Close();
}
