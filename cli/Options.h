// Command-line options of the batch front end.
#pragma once

#include "job/FileNames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CliOptions {
    std::string strImage;
    uint32_t nStart = 0;
    std::optional<uint32_t> nEnd;
    uint32_t nBase = 0;
    bool bLittleEndian = false;
    std::optional<std::string> strDef;
    std::optional<std::string> strOutput;
    bool bQuiet = false;
    std::optional<std::string> strCheckDef;   // check this definition file instead of a run
    std::optional<std::string> strSuggestDef; // write a suggested definition file instead of a run
    bool bDataRefs = false;                   // note the analysis's data references before pass 1
    std::vector<std::string> symbolFiles;     // in the order given
    bool bGas = false;                        // --format gas: an assembler source instead of the listing
    bool bWarnings = false;                   // the definition file's findings before the passes
    bool bSpanGiven = false;                  // any of -s, -e, -b: an executable's own span is not used
    bool bRaw = false;                        // --raw: no executable is recognised
    std::optional<uint32_t> nEntry;           // an executable's entry point, for the analysis
    std::optional<uint32_t> nGp;              // $gp's value an executable's header gives
    bool bInfo = false;                       // --info: what the image was recognised as, no listing
    bool bHelp = false;
    bool bVersion = false;
    std::vector<std::string> signaturePaths;      // --signatures: libraries that name library functions
    std::optional<std::string> strMakeSignatures; // --make-signatures FILE: write a signature file instead of a run
    std::vector<std::string> makeSignatureInputs; // its PATH operands
};

// Parses argv; on a usage error returns nullopt and sets strError.
std::optional<CliOptions> ParseOptions(int argc, const char* const* argv, std::string& strError);

// Hexadecimal digits with an optional 0x prefix, at most eight significant digits.
std::optional<uint32_t> ParseHexOption(const std::string& strText);

extern const char* const kUsage;
