// Loading and saving the application's two settings through the registry key class.
#include "platform/SafeText.h"
#include "ui/DisassemblerApp.h"
#include "ui/RegistryKey.h"

#include <cstdio>

void CDisassemblerApp::LoadSettings()
{
    // One reading of the store for the whole load, however large it is.
    CRegistrySession session(CRegistrySession::kRead);
    CRegistryKey key(HKEY_CURRENT_USER);
    key.Open(HKEY_CURRENT_USER, kSettingsKey);
    key.ReadDword("StartAddress", m_nStartAddress);
    key.ReadDword("Little Endian", m_bLittleEndian);
    std::string strSignatures;
    if (key.ReadString("Signatures", strSignatures))
        m_strSignatures = QString::fromStdString(strSignatures);
    key.Close();
}

void CDisassemblerApp::SaveSettings()
{
    // Read again and written under the store's lock, so that another dialog
    // saving at the same moment loses nothing.
    CRegistrySession session(CRegistrySession::kChange);
    {
        CRegistryKey key(HKEY_CURRENT_USER);
        if (!key.OpenKey(HKEY_CURRENT_USER, kSettingsKey))
            key.Create(HKEY_CURRENT_USER, kSettingsKey, REG_OPTION_NON_VOLATILE);
        key.WriteDword("StartAddress", m_nStartAddress);
        key.WriteDword("Little Endian", m_bLittleEndian);
        // Only once the field was used: a store of an earlier version stays as it was.
        if (!m_strSignatures.isEmpty() || key.ValueExists("Signatures"))
            key.WriteString("Signatures", m_strSignatures.toStdString());
        key.Close();
    }
    // The dialog goes on without its settings stored; a line on standard
    // error tells why they will be gone at the next start.
    if (!session.Commit())
        std::fprintf(stderr, "vorentix: cannot save the settings to %s: %s\n", SafeText(session.FailedFile()).c_str(),
                     SafeText(session.Cause()).c_str());
}
