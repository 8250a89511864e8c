// The main program of an overlay read and analysed as the split does, for its names.
#include "cli/OverlayOf.h"

#include "gas/SplitWriter.h"
#include "platform/SafeText.h"
#include "regions/DefCheckHints.h"

#include <cstdio>
#include <filesystem>

namespace {

// Returns the exit status 1 itself, so that a caller can report and leave in one statement. Both
// texts go through SafeText because the path comes from the command line and the cause can quote
// one.
int Fail(const std::string& strFile, const std::string& strCause)
{
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strFile).c_str(), SafeText(strCause, 1024).c_str());
    return 1;
}

} // namespace

LoadedAt SplitLoadAddress(const std::string& strArgument)
{
    LoadedAt at{strArgument, std::nullopt};
    // nAt > 0 keeps an argument that begins with its only '@' whole, as splitting there would
    // leave an empty file name.
    if (const size_t nAt = strArgument.rfind('@'); nAt != std::string::npos && nAt > 0)
        if (const std::optional<uint32_t> n = ParseHexOption(strArgument.substr(nAt + 1))) {
            at.strFile = strArgument.substr(0, nAt);
            at.nAddress = n;
        }
    return at;
}

// Builds the options a plain run of the file would have and passes them through PrepareGasRun and
// LoadGasRunNames, then holds the result against the address and byte order asked for. On nullopt,
// run and format are filled.
std::optional<int> PrepareLoadedRun(const LoadedAt& at, bool bLittleEndian, const std::string& strRole,
                                    const std::string& strOption, GasRun& run, ExecutableFormat& format)
{
    const std::string& strFile = at.strFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(strFile, ec))
        return Fail(strFile, std::filesystem::exists(strFile, ec) ? "the " + strRole + " is not a regular file"
                                                                  : std::string("no such file"));
    CliOptions given;
    given.strImage = strFile;
    given.bQuiet = true;
    given.bLittleEndian = bLittleEndian;
    std::string strProblem;
    format = RecogniseExecutableFile(strFile, strProblem).format;
    // A raw file has no header to take an address from, so the given one becomes its base; nStart
    // stays 0, which puts the file's first byte at that address.
    if (format == ExecutableFormat::Raw) {
        if (!at.nAddress)
            return Fail(strFile,
                        "a raw " + strRole + " needs its load address: " + strOption + " " + strFile + "@ADDRESS");
        given.bRaw = true;
        given.nBase = *at.nAddress;
        given.bSpanGiven = true;
    }
    if (const std::optional<int> nError = PrepareGasRun(given, run))
        return nError;
    if (const std::optional<int> nError = LoadGasRunNames(run))
        return nError;
    // The address of the span's first byte, not of file offset 0: with base 0x8000F800 and start
    // 0x800 it is 0x80010000.
    const uint32_t nLoad = run.job.nBase + run.job.nStart;
    if (at.nAddress && *at.nAddress != nLoad)
        return Fail(strFile, "the executable loads at 0x" + AddressText(nLoad) + ", not at 0x" +
                                 AddressText(*at.nAddress) + ": give its own address or none");
    // Compared only now because the job can hold a byte order other than the one passed in.
    if (run.job.bLittleEndian != bLittleEndian)
        return Fail(strFile, "the " + strRole + "'s words are " + (run.job.bLittleEndian ? "little" : "big") +
                                 "-endian, the run's not");
    return std::nullopt;
}

// Does nothing without --overlay-of. The names and pJob are touched only after the last check, so
// an error leaves both as they were.
std::optional<int> AddMainProgramNames(const CliOptions& opts, std::vector<SymbolName>& names, gas::GasJob* pJob)
{
    if (!opts.strOverlayOf)
        return std::nullopt;
    const LoadedAt at = SplitLoadAddress(*opts.strOverlayOf);
    const std::string& strMain = at.strFile;
    GasRun run;
    ExecutableFormat format{};
    if (const std::optional<int> nError =
            PrepareLoadedRun(at, opts.bLittleEndian, "main program", "--overlay-of", run, format))
        return nError;
    gas::GasSpan span;
    std::string strFile, strCause;
    if (!gas::LoadGasSpan(run.job, span, strFile, strCause))
        return Fail(strFile, strCause);
    const gas::SegmentNames mainNames =
        gas::ListSegmentNames(span.image, span.result, span.defs.names, span.defs.regions, "", nullptr);
    // The overlay loads outside main, which stays loaded.
    const uint32_t nFirst = opts.nBase + opts.nStart;
    // nEnd is exclusive: with main at 0x80010000 up to 0x80020000, an overlay that begins at
    // 0x80020000 passes, and the message gives 0x8001FFFF as main's last address.
    if (nFirst >= mainNames.nStart && nFirst < mainNames.nEnd)
        return Fail(strMain, "the overlay's span begins at 0x" + AddressText(nFirst) + ", inside its main program (0x" +
                                 AddressText(mainNames.nStart) + "..0x" +
                                 AddressText(static_cast<uint32_t>(mainNames.nEnd - 1)) + "), which stays loaded");
    // A caller that wants only the names passes no job.
    if (pJob != nullptr) {
        pJob->nMainFirst = mainNames.nStart;
        pJob->nMainEnd = mainNames.nEnd;
        pJob->mainNoReturn = span.result.noReturn;
        for (const analysis::Function& f : span.result.functions)
            pJob->mainFunctions.push_back(f.nStart);
    }
    for (const auto& [nAt, strName] : mainNames.names) {
        SymbolName& name = names.emplace_back();
        name.nAddress = nAt;
        name.strName = strName;
    }
    return std::nullopt;
}
