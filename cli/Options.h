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
    bool bNoDef = false; // --no-def or -d /dev/null: no definition file, not even the default one
    std::optional<std::string> strOutput;
    bool bQuiet = false;
    std::optional<std::string> strCheckDef;   // check this definition file instead of a run
    std::optional<std::string> strSuggestDef; // write a suggested definition file instead of a run
    bool bDataRefs = false;                   // note the analysis's data references before pass 1
    std::vector<std::string> symbolFiles;     // in the order given
    bool bGas = false;                        // --format gas: an assembler source instead of the listing
    std::string strExport;                    // --format elf or symbols: that export instead of the listing
    bool bWarnings = false;                   // the definition file's findings before the passes
    bool bSpanGiven = false;                  // any of -s, -e, -b: an executable's own span is not used
    bool bRaw = false;                        // --raw: no executable is recognised
    std::optional<uint32_t> nEntry;           // an executable's entry point, for the analysis
    std::optional<uint32_t> nGp;              // $gp's value an executable's header gives
    bool bInfo = false;                       // --info: what the image was recognised as, no listing
    unsigned nJobs = 0;                       // -j: threads at most; 0: as many as the machine has cores
    bool bHelp = false;
    bool bVersion = false;
    std::vector<std::string> signaturePaths;      // --signatures: libraries that name library functions
    std::optional<std::string> strMakeSignatures; // --make-signatures FILE: write a signature file instead of a run
    std::vector<std::string> makeSignatureInputs; // its PATH operands
    std::optional<std::string> strSplit;          // --split DIR: a decompilation project instead of a run
    std::vector<std::string> overlays;            // --overlay FILE[@ADDRESS] of the split, in order
    std::optional<std::string> strOverlayOf;      // --overlay-of MAIN[@ADDRESS]: IMAGE is an overlay of MAIN
};

// Parses argv; on a usage error returns nullopt and sets strError.
std::optional<CliOptions> ParseOptions(int argc, const char* const* argv, std::string& strError);

// The most threads -j takes: more than any machine's cores, few enough that
// a typing error does not start thousands.
constexpr unsigned kMaxThreads = 1024;

// -j's value: decimal digits, 0 to kMaxThreads.
std::optional<unsigned> ParseThreadCount(const std::string& strText);

// Hexadecimal digits with an optional 0x prefix, at most eight significant digits.
std::optional<uint32_t> ParseHexOption(const std::string& strText);

extern const char* const kUsage;

// The run's definition file: -d's, else IMAGE's default one when it is a
// regular file; "" for none (also for --no-def and -d /dev/null).
std::string RunDefinitionFile(const CliOptions& opts);

// A usage error as GNU tools report one: the message and a pointer to
// --help on standard error. Returns the exit status 2.
int UsageError(const std::string& strMessage);

// The refusal of a span whose end is not above its start, with both numbers
// in hexadecimal, as they are given.
std::string SpanErrorText(uint32_t nStart, uint32_t nEnd);
