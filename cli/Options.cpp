// Option parsing for vorentix-cli.
#include "cli/Options.h"

#include "platform/SafeText.h"
#include "regions/DefCheckHints.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <getopt.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// Turns a command line into one CliOptions value, and holds the number parsing and the choice of
// definition file that go with it. ParseOptions works in two stages: a getopt_long loop stores the
// options, then the operands become IMAGE or PATHs and the combinations are checked. On failure it
// returns nullopt with a message in strError and prints nothing; UsageError prints a message and
// gives the exit status. getopt_long keeps global state, so two threads must not parse at once. A
// new option needs a table entry, a case in the switch and its text here.
const char* const kUsage =
    "usage: vorentix-cli [options] IMAGE\n"
    "       vorentix-cli --check-def FILE [-s HEX] [-e HEX] [-b HEX] [IMAGE]\n"
    "       vorentix-cli --suggest-def FILE [options] IMAGE\n"
    "       vorentix-cli --info IMAGE\n"
    "       vorentix-cli --make-signatures FILE PATH...\n"
    "       vorentix-cli --split DIR [options] [IMAGE [--overlay FILE[@ADDRESS]]...]\n"
    "  An IMAGE that is a console executable (\"PS-X EXE\") or a 32-bit MIPS ELF file sets the span,\n"
    "  base and byte order itself unless -s, -e or -b is given, and names its entry point and symbols.\n"
    "  -s, --start HEX      first file offset to list (default 0)\n"
    "  -e, --end HEX        last file offset to list, inclusive (default: the image's last byte)\n"
    "  -b, --base HEX       address of file offset 0 (default 0)\n"
    "  -l, --little-endian  instruction words are stored least-significant byte first\n"
    "  -d, --def FILE       region definition file (default: IMAGE less a trailing \".bin\", plus \".def\")\n"
    "      --no-def         no region definition file, not even IMAGE's default one (also -d /dev/null)\n"
    "  -o, --output FILE    listing file (default: IMAGE less a trailing \".bin\", plus \".asm\")\n"
    "  -q, --quiet          no progress display\n"
    "  -j, --jobs N         use at most N threads (default 0: as many as the machine has cores)\n"
    "      --format FORMAT  listing (default); gas: a GNU as source that rebuilds the span's bytes\n"
    "                       (default output IMAGE less a trailing \".bin\", plus \".s\"); elf: an ELF32\n"
    "                       executable of the span with every name in .symtab (\".elf\"); symbols:\n"
    "                       splat's symbol_addrs.txt with types and sizes (\".symbol_addrs.txt\")\n"
    "      --symbols FILE   name addresses from a symbol file before pass 1 (repeatable); lines\n"
    "                       \"name = 0xADDRESS; // type:func size:0x40\", \"ADDRESS NAME\", nm's \"ADDRESS\n"
    "                       TYPE NAME\" or Ghidra's \"NAME ADDRESS f|l\", each line as it reads; FORMAT:FILE\n"
    "                       reads all as FORMAT (splat, labels, nm, ghidra); the .def's names win\n"
    "  -W, --warnings       report doubtful lines of the definition file on standard error first\n"
    "      --check-def FILE report every line of FILE that is ignored or likely misread, as\n"
    "                       FILE:LINE: message; with IMAGE also regions outside the image or span;\n"
    "                       writes no listing; exit 0 when clean, 1 with findings, 2 on usage errors\n"
    "      --raw            read IMAGE as a raw image even when it is an executable\n"
    "      --info           print what IMAGE was recognised as (format, byte order, entry, span, base,\n"
    "                       data and zero-fill areas, symbol count); writes no listing\n"
    "      --suggest-def FILE  analyse the span and write a definition file to FILE instead of a\n"
    "                       listing: functions, jump tables, strings, pointers and data names;\n"
    "                       the regions and names of the run's .def (and symbol files) are kept\n"
    "      --data-refs      note the %hi/%lo and $gp data addresses the analysis finds as references,\n"
    "                       so that a data label lists the instructions that use it (D_XXXXXXXX)\n"
    "      --signatures PATH  name library functions, their callees and data from an ELF object, an ar\n"
    "                       archive of them, a signature file or a directory of those (repeatable);\n"
    "                       the user's names win; with -W (or --info) how many were named from which library\n"
    "      --make-signatures FILE  write the signatures of the PATHs (as for --signatures) to FILE,\n"
    "                       a signature file that --signatures reads as it reads the libraries\n"
    "      --split DIR      write a decompilation project of the span into DIR (new, empty or a\n"
    "                       project): a file per function, C files that include them, a Makefile\n"
    "                       whose `make check` rebuilds the bytes; without IMAGE, split DIR again from\n"
    "                       its vorentix.yaml and .def files, keeping the C files the user changed\n"
    "      --overlay FILE[@ADDRESS]  with --split: FILE is an overlay of IMAGE, loaded at ADDRESS (hex;\n"
    "                       an executable's own address when omitted) outside IMAGE's span, in IMAGE's\n"
    "                       byte order; a segment of its own that names IMAGE's symbols (repeatable)\n"
    "      --overlay-of MAIN[@ADDRESS]  IMAGE is an overlay of MAIN (at ADDRESS, hex, when raw): the\n"
    "                       listing or source names MAIN's functions and data as a split of both does\n"
    "  -h, --help           usage;  --version  the version\n";

// Returns the usage error status, 2, so that a caller can print and leave in one statement.
int UsageError(const std::string& strMessage)
{
    std::fprintf(stderr, "vorentix-cli: %s\nTry 'vorentix-cli --help' for more information.\n",
                 SafeText(strMessage, 1024).c_str());
    return 2;
}

std::string SpanErrorText(uint32_t nStart, uint32_t nEnd)
{
    return "End (" + HexText(nEnd) + ") is not above Start (" + HexText(nStart) + ")";
}

// --no-def wins, then the file given with -d, then IMAGE's default file. A -d path is returned
// without a look at the disk, so a missing one is left for its reader to notice; the default is
// returned only when it exists, because the user did not ask for it. "" means the run has no
// definition file.
std::string RunDefinitionFile(const CliOptions& opts)
{
    if (opts.bNoDef)
        return "";
    if (opts.strDef)
        return *opts.strDef;
    const std::string strDefault = BaseName(opts.strImage) + ".def";
    std::error_code ec;
    // The overload with an error code does not throw: a path that cannot be examined counts as no
    // default file.
    return std::filesystem::is_regular_file(strDefault, ec) ? strDefault : "";
}

// Takes hexadecimal digits with or without 0x, and nothing else: a sign, a blank or a bare "0x"
// gives nullopt. Leading zeros are free, so "000000001F" is 0x1F although it has ten digits, while
// "123456789" is refused because it would not fit 32 bits.
std::optional<uint32_t> ParseHexOption(const std::string& strText)
{
    std::string_view s(strText);
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    if (s.empty())
        return std::nullopt;
    uint64_t nValue = 0;
    int nSignificant = 0;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        // The character is known to be a hexadecimal digit here, so one that is not decimal is a
        // letter from a to f in either case: 'B' becomes 'b' - 'a' + 10 = 11.
        const int nDigit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        // nValue stays 0 until the first digit that is not 0, so only digits from there on count:
        // "0010" has two, the 1 and the 0 after it.
        if (nValue != 0 || nDigit != 0)
            ++nSignificant;
        if (nSignificant > 8)
            return std::nullopt;
        nValue = nValue * 16 + static_cast<uint64_t>(nDigit);
    }
    return static_cast<uint32_t>(nValue);
}

// Plain decimal digits only. 0 is accepted and means one thread for each core.
std::optional<unsigned> ParseThreadCount(const std::string& strText)
{
    // Five digits make at most 99999, so the sum below cannot overflow before it is compared with
    // kMaxThreads. Leading zeros count here: "00008" is 8, but "000008" is refused.
    if (strText.empty() || strText.size() > 5)
        return std::nullopt;
    unsigned n = 0;
    for (char c : strText) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > kMaxThreads)
        return std::nullopt;
    return n;
}

namespace {

// Options without a short name get values above any character.
enum : int {
    kOptVersion = 0x100,
    kOptCheckDef,
    kOptSymbols,
    kOptRaw,
    kOptInfo,
    kOptFormat,
    kOptSuggestDef,
    kOptDataRefs,
    kOptNoDef,
    kOptSignatures,
    kOptMakeSignatures,
    kOptSplit,
    kOptOverlay,
    kOptOverlayOf,
};

// The leading colon makes getopt_long return ':' for a missing value instead of '?', which lets
// RefusalMessage tell the two apart. A colon after a letter means that the option takes a value.
constexpr char kShortOptions[] = ":s:e:b:ld:o:qhWj:";
// An option with a short form carries its letter as the value, so both spellings reach the same
// case of the switch. The row of nulls has to stay last: getopt_long and the loop in
// RefusalMessage both stop at it.
constexpr option kLongOptions[] = {
    {"start", required_argument, nullptr, 's'},
    {"end", required_argument, nullptr, 'e'},
    {"base", required_argument, nullptr, 'b'},
    {"little-endian", no_argument, nullptr, 'l'},
    {"def", required_argument, nullptr, 'd'},
    {"output", required_argument, nullptr, 'o'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"warnings", no_argument, nullptr, 'W'},
    {"version", no_argument, nullptr, kOptVersion},
    {"check-def", required_argument, nullptr, kOptCheckDef},
    {"symbols", required_argument, nullptr, kOptSymbols},
    {"raw", no_argument, nullptr, kOptRaw},
    {"info", no_argument, nullptr, kOptInfo},
    {"format", required_argument, nullptr, kOptFormat},
    {"suggest-def", required_argument, nullptr, kOptSuggestDef},
    {"split", required_argument, nullptr, kOptSplit},
    {"overlay", required_argument, nullptr, kOptOverlay},
    {"overlay-of", required_argument, nullptr, kOptOverlayOf},
    {"data-refs", no_argument, nullptr, kOptDataRefs},
    {"no-def", no_argument, nullptr, kOptNoDef},
    {"jobs", required_argument, nullptr, 'j'},
    {"signatures", required_argument, nullptr, kOptSignatures},
    {"make-signatures", required_argument, nullptr, kOptMakeSignatures},
    {nullptr, 0, nullptr, 0},
};

// The option as the user spelt it, for messages: "-s", or "--start" for
// --start, --start=X and a unique abbreviation such as --sta.
std::string OptionSpelling(int nLongIndex, int nValue)
{
    // The name comes from the table, so an abbreviation is reported in full; a short option has no
    // index and its value is its letter.
    if (nLongIndex >= 0)
        return std::string("--") + kLongOptions[nLongIndex].name;
    return std::string("-") + static_cast<char>(nValue);
}

// getopt_long reports a refused option only by its value; the argument it
// stopped at tells whether it was written long, and with a value.
std::string RefusalMessage(int nResult, const std::string& strArg)
{
    const bool bLong = strArg.rfind("--", 0) == 0;
    if (nResult == ':') {
        // A long option is quoted as typed, abbreviation included. For a short one optopt holds
        // the letter, which also works inside a cluster: "-qs" with nothing after it gives "option
        // -s needs a value".
        const std::string strOption = bLong ? strArg.substr(0, strArg.find('=')) : OptionSpelling(-1, optopt);
        return "option " + strOption + " needs a value";
    }
    // getopt_long leaves optopt at 0 for a long name it cannot resolve and sets it to the option's
    // value for a known one. So "--quiet=1" is reported here as taking no value, while "--quit=1"
    // goes on to the search below.
    if (bLong && optopt != 0 && strArg.find('=') != std::string::npos)
        return "option " + strArg.substr(0, strArg.find('=')) + " takes no value";
    if (!bLong && optopt != 0)
        return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    // Only the name is compared and shown: a value after '=' is cut off.
    const std::string strName = strArg.substr(0, strArg.find('='));
    std::string strCandidates;
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        // Compares the typed text without its two dashes with as many characters from the start of
        // each long name. "--ove" collects "--overlay, --overlay-of".
        if (std::string_view(o->name).substr(0, strName.size() - 2) == std::string_view(strName).substr(2))
            strCandidates += std::string(strCandidates.empty() ? "" : ", ") + "--" + o->name;
    }
    // A comma appears only once there are two candidates, so it tells an ambiguous abbreviation
    // from an unknown name.
    if (strCandidates.find(',') != std::string::npos)
        return "ambiguous option '" + strName + "' (" + strCandidates + ")";
    return "unknown option '" + strName + "'";
}

// /dev/null as a definition file: the empty file every system has, a way
// to say "none" that works wherever a file name does. (std::filesystem::
// equivalent refuses to compare two devices.)
bool IsNullDevice(const std::string& strPath)
{
    struct stat given {};
    struct stat null {};
    // Device and inode together identify a file, so another path or a symbolic link to /dev/null
    // counts as well. When either stat fails the answer is no, and the path is kept as an ordinary
    // definition file.
    return ::stat(strPath.c_str(), &given) == 0 && ::stat("/dev/null", &null) == 0 && given.st_dev == null.st_dev &&
           given.st_ino == null.st_ino;
}

} // namespace

// getopt_long is the GNU tools' own parser: clustered short options,
// --name=value, unique abbreviations of long names and "--" work as users
// of those tools expect. It keeps its state in globals, so it is reset
// for each call.
std::optional<CliOptions> ParseOptions(int argc, const char* const* argv, std::string& strError)
{
    // getopt_long moves the operands behind the options: it works on a copy.
    std::vector<std::string> args(argv, argv + argc);
    // getopt_long wants writable pointers. These point into the strings of args, so args must
    // neither grow nor change until the operands have been read.
    std::vector<char*> argvCopy;
    for (std::string& arg : args)
        argvCopy.push_back(arg.data());
    // An argument vector ends with a null pointer by convention, as main's own does.
    argvCopy.push_back(nullptr);

    CliOptions opts;
    optind = 0; // 0, not 1: also forgets the position inside a cluster
    // Stops getopt_long from printing its own messages: the caller gets the text in strError
    // instead.
    opterr = 0;
    for (;;) {
        // getopt_long sets the index only for a long option. Starting each round at -1 keeps
        // OptionSpelling from naming the long option of an earlier round.
        int nLongIndex = -1;
        const int c = getopt_long(argc, argvCopy.data(), kShortOptions, kLongOptions, &nLongIndex);
        if (c == -1)
            break;
        if (c == '?' || c == ':') {
            strError = RefusalMessage(c, argvCopy[optind - 1]);
            return std::nullopt;
        }
        // optarg is null for an option that takes no value; the check below uses that to tell "no
        // value" from an empty one.
        const std::string strValue = optarg != nullptr ? optarg : "";
        // An empty file name names nothing: refused here rather than met
        // as a file that cannot be opened, or, for -o, as no listing at all.
        if (optarg != nullptr && strValue.empty() && c != 's' && c != 'e' && c != 'b' && c != 'j' && c != kOptFormat) {
            strError = "option " + OptionSpelling(nLongIndex, c) + ": an empty file name";
            return std::nullopt;
        }
        // Parses the value of the current option. On failure it sets strError and leaves nOut
        // unchanged, so the cases below only have to return.
        auto hex = [&](uint32_t& nOut) {
            const std::optional<uint32_t> n = ParseHexOption(strValue);
            if (!n) {
                strError = "option " + OptionSpelling(nLongIndex, c) + ": '" + strValue +
                           "' is not a hexadecimal number of at most eight digits";
                return false;
            }
            nOut = *n;
            return true;
        };
        // One of the three is enough: ApplyExecutable then leaves start, end, base and byte order
        // as the options have them, those not given included.
        if (c == 's' || c == 'e' || c == 'b')
            opts.bSpanGiven = true;
        switch (c) {
        case 's':
            if (!hex(opts.nStart))
                return std::nullopt;
            break;
        // Parsed into a local first, because nEnd is optional: it must stay empty when -e is
        // absent, so that later code can tell a default end from a chosen one.
        case 'e': {
            uint32_t n = 0;
            if (!hex(n))
                return std::nullopt;
            opts.nEnd = n;
            break;
        }
        case 'b':
            if (!hex(opts.nBase))
                return std::nullopt;
            break;
        case 'l': opts.bLittleEndian = true; break;
        case 'd':
            // The null device becomes the same flag as --no-def and leaves strDef unset, so giving
            // both of them does not trip the exclusion check further down.
            if (IsNullDevice(strValue))
                opts.bNoDef = true;
            else
                opts.strDef = strValue;
            break;
        case 'o': opts.strOutput = strValue; break;
        case 'q': opts.bQuiet = true; break;
        case 'h': opts.bHelp = true; break;
        case 'W': opts.bWarnings = true; break;
        case kOptVersion: opts.bVersion = true; break;
        case kOptCheckDef: opts.strCheckDef = strValue; break;
        // Repeatable options collect their values in the order given; the single-valued ones
        // around them keep the last.
        case kOptSymbols: opts.symbolFiles.push_back(strValue); break;
        case kOptRaw: opts.bRaw = true; break;
        case kOptInfo: opts.bInfo = true; break;
        case kOptSuggestDef: opts.strSuggestDef = strValue; break;
        case kOptSplit: opts.strSplit = strValue; break;
        case kOptOverlay: opts.overlays.push_back(strValue); break;
        case kOptOverlayOf: opts.strOverlayOf = strValue; break;
        case kOptDataRefs: opts.bDataRefs = true; break;
        case kOptNoDef: opts.bNoDef = true; break;
        case 'j': {
            const std::optional<unsigned> n = ParseThreadCount(strValue);
            if (!n) {
                strError = "option " + OptionSpelling(nLongIndex, c) + ": '" + strValue +
                           "' is not a number of threads (0 to " + std::to_string(kMaxThreads) + ", 0 for all cores)";
                return std::nullopt;
            }
            opts.nJobs = *n;
            break;
        }
        case kOptSignatures: opts.signaturePaths.push_back(strValue); break;
        case kOptMakeSignatures: opts.strMakeSignatures = strValue; break;
        case kOptFormat:
            // Refused here, so that the code after it meets only the four known formats.
            if (strValue != "listing" && strValue != "gas" && strValue != "elf" && strValue != "symbols") {
                strError = "option " + OptionSpelling(nLongIndex, c) + ": '" + strValue +
                           "' is not a format (listing, gas, elf, symbols)";
                return std::nullopt;
            }
            // Both fields are set each time, so the last --format wins completely: gas followed by
            // elf leaves bGas false and strExport "elf", and listing clears both.
            opts.bGas = strValue == "gas";
            opts.strExport = strValue == "elf" || strValue == "symbols" ? strValue : "";
            break;
        default: strError = "unknown option '" + std::string(argvCopy[optind - 1]) + "'"; return std::nullopt;
        }
    }
    // By now getopt_long has moved the operands behind the options, from optind on. The test on
    // strMakeSignatures lets exactly one of the two loops run, and since all options have been
    // read, the operands mean the same wherever --make-signatures stood.
    for (int i = optind; i < argc && opts.strMakeSignatures; ++i) {
        if (argvCopy[i][0] == '\0') {
            strError = "an empty PATH name";
            return std::nullopt;
        }
        opts.makeSignatureInputs.emplace_back(argvCopy[i]);
    }
    for (int i = optind; i < argc && !opts.strMakeSignatures; ++i) {
        if (argvCopy[i][0] == '\0') {
            strError = "an empty IMAGE name";
            return std::nullopt;
        }
        // Only the first operand may be IMAGE; a second one is refused by name rather than
        // dropped.
        if (i > optind) {
            strError = "more than one IMAGE given: '" + std::string(argvCopy[i]) + "'";
            return std::nullopt;
        }
        opts.strImage = argvCopy[i];
    }
    // Ahead of the checks below, so that --help and --version work without an IMAGE. An option
    // refused in the loop above still ends the parse first.
    if (opts.bHelp || opts.bVersion)
        return opts;
    // This mode has no IMAGE, so it returns before the checks that concern one. Paths from
    // --signatures count as inputs too, and PATH operands may then be left out.
    if (opts.strMakeSignatures) {
        if (opts.makeSignatureInputs.empty() && opts.signaturePaths.empty()) {
            strError = "--make-signatures needs a PATH to read signatures from";
            return std::nullopt;
        }
        return opts;
    }
    if (opts.bNoDef && opts.strDef) {
        strError = "--no-def and -d " + *opts.strDef + " exclude each other";
        return std::nullopt;
    }
    // A project is an output of its own: no other output goes with it.
    if (opts.strSplit) {
        // The first entry that was given is the one named in the message, so the order here
        // decides: -o is reported ahead of --info when both were used.
        const std::pair<bool, const char*> others[] = {{opts.strOutput.has_value(), "-o"},
                                                       {opts.bGas || !opts.strExport.empty(), "--format"},
                                                       {opts.strSuggestDef.has_value(), "--suggest-def"},
                                                       {opts.strCheckDef.has_value(), "--check-def"},
                                                       {opts.bInfo, "--info"},
                                                       {opts.strOverlayOf.has_value(), "--overlay-of"}};
        for (const auto& [bGiven, pszOption] : others)
            if (bGiven) {
                strError = "--split and " + std::string(pszOption) + " exclude each other";
                return std::nullopt;
            }
    }
    // Without this check the overlays would be collected and then have no project to go into.
    if (!opts.overlays.empty() && !opts.strSplit) {
        strError = "--overlay goes with --split DIR: the overlays are segments of the project";
        return std::nullopt;
    }
    // IMAGE may be left out in two kinds of run that get this far: --check-def can look at the
    // file alone, and --split without IMAGE splits an existing project again.
    if (opts.strImage.empty() && !opts.strCheckDef && !opts.strSplit) {
        strError = "no IMAGE given";
        return std::nullopt;
    }
    return opts;
}
