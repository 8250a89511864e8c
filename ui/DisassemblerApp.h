// The application object: the remembered settings and the start of the program.
#pragma once

#include <QString>

#include <cstdint>

class CDisassemblerApp {
public:
    CDisassemblerApp() = default;
    CDisassemblerApp(const CDisassemblerApp&) = delete;
    CDisassemblerApp& operator=(const CDisassemblerApp&) = delete;

    // Loads the settings and runs the main dialog until it closes, with
    // m_strImage picked once it shows; returns false, so that the program
    // then ends.
    bool InitInstance();

    // Reads the settings from the store; a value that cannot be read leaves
    // its member as it was. Nothing is created or reported.
    void LoadSettings();
    // Writes the settings, creating the key when it is missing. A save that
    // fails is told in one line on standard error; the dialog goes on.
    void SaveSettings();

    uint32_t m_nStartAddress = 0; // the base address (the dialog's Offset)
    uint32_t m_bLittleEndian = 0; // non-zero: instruction words are little-endian
    QString m_strImage;           // the file named on the command line; empty for none
    QString m_strSignatures;      // the Signatures field: library paths separated by ';'; empty for none
};

// The settings key below the current-user root.
inline constexpr const char* kSettingsKey = "Software\\Quillane\\Tessavo\\Settings";
