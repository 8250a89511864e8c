// Library names for a run: the libraries read, the span matched, the names put in line behind the user's.
#include "cli/LibraryNames.h"

#include "analysis/DefinitionText.h"
#include "analysis/LibraryMatch.h"
#include "cli/ExecutableInput.h"
#include "cli/TextInput.h"
#include "loader/LibrarySignatures.h"
#include "platform/InputFile.h"
#include "platform/LargeBlock.h"
#include "platform/SafeText.h"
#include "platform/TempFiles.h"
#include "signatures/SignatureFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The messages go to strMessages, line by line: a read on the pool prints
// them once the run takes its names, in the order a read in line would have.
bool LoadSignatures(const std::vector<std::string>& paths, sig::SignatureSet& set, std::string& strMessages)
{
    // The first path that cannot be read ends the loop. Its warnings are already in strMessages by
    // then, so they come out ahead of the error line.
    for (const std::string& strPath : paths) {
        std::vector<std::string> warnings;
        std::string strFile, strCause;
        const bool bRead = ReadSignaturePath(strPath, set, warnings, strFile, strCause);
        for (const std::string& strWarning : warnings)
            strMessages += "vorentix-cli: warning: " + SafeText(strWarning, 1024) + "\n";
        if (!bRead) {
            strMessages += "vorentix-cli: " + SafeText(strFile) + ": " + SafeText(strCause, 1024) + "\n";
            return false;
        }
    }
    return true;
}

// The form for a read in line: the messages are printed at once, whether or not the read
// succeeded.
bool LoadSignatures(const std::vector<std::string>& paths, sig::SignatureSet& set)
{
    std::string strMessages;
    const bool bRead = LoadSignatures(paths, set, strMessages);
    std::fputs(strMessages.c_str(), stderr);
    return bRead;
}

} // namespace

// An entry point or $gp that opts lacks becomes a false flag with a 0 beside it, so the flag has
// to be tested before the value: 0 alone does not mean absent. The view points into pData and does
// not own it.
analysis::ImageView ViewOf(const CliOptions& opts, const uint8_t* pData, uint32_t nLength)
{
    analysis::ImageView view;
    view.pData = pData;
    view.nLength = nLength;
    view.nStart = opts.nStart;
    view.nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
    view.nBase = opts.nBase;
    view.bLittleEndian = opts.bLittleEndian;
    view.bHasEntry = opts.nEntry.has_value();
    view.nEntry = opts.nEntry.value_or(0);
    view.bHasGp = opts.nGp.has_value();
    view.nGp = opts.nGp.value_or(0);
    return view;
}

namespace {

// The executable's generic name for its entry point: library names go before it.
bool IsEntryName(const SymbolName& s, const CliOptions& opts)
{
    // Both the address and the text must match. Another name at the entry address counts as the
    // user's own and keeps its precedence over the libraries.
    return opts.nEntry && s.nAddress == *opts.nEntry && s.strName == "entrypoint";
}

void PrintReport(FILE* pOut, const sig::SignatureSet& set, const analysis::LibraryMatchReport& report)
{
    uint32_t nBodies = 0;
    for (const uint32_t n : report.bodiesPerLibrary)
        nBodies += n;
    std::fprintf(pOut, "library names: %u functions named from their bodies", nBodies);
    // The separator also records whether a library has been printed: it stays " (" until the first
    // one and is ", " from then on. Counts of 3, 0 and 2 for libraries a, b and c give "5
    // functions named from their bodies (a 3, c 2)"; with no counts no bracket is opened, and the
    // test below closes none.
    const char* pszSeparator = " (";
    for (size_t i = 0; i < report.bodiesPerLibrary.size(); ++i) {
        if (report.bodiesPerLibrary[i] == 0)
            continue;
        std::fprintf(pOut, "%s%s %u", pszSeparator, SafeText(set.Text(set.Libraries()[i])).c_str(),
                     report.bodiesPerLibrary[i]);
        pszSeparator = ", ";
    }
    std::fprintf(pOut, "%s; %u functions and %u data addresses from their users' relocations\n",
                 *pszSeparator == ',' ? ")" : "", report.nFunctionsByReference, report.nDataByReference);
    // A few lines say what happened; a large image's hundreds would bury the rest.
    constexpr size_t kMostAmbiguousLines = 20;
    // With 23 ambiguous bodies, 20 get a line of their own and the line after the loop reports 3
    // more.
    for (size_t k = 0; k < report.ambiguous.size() && k < kMostAmbiguousLines; ++k) {
        const analysis::LibraryMatchReport::Ambiguous& a = report.ambiguous[k];
        std::string strNames;
        for (const std::string& s : a.names)
            strNames += (strNames.empty() ? "" : ", ") + s;
        std::fprintf(pOut, "library names: %08X left unnamed: its body is that of %s\n", a.nAddress,
                     SafeText(strNames, 1024).c_str());
    }
    if (report.ambiguous.size() > kMostAmbiguousLines)
        std::fprintf(pOut, "library names: %zu more bodies left unnamed for the same reason\n",
                     report.ambiguous.size() - kMostAmbiguousLines);
    if (report.nConflicts != 0)
        std::fprintf(pOut, "library names: %u addresses left unnamed: their users' relocations disagree\n",
                     report.nConflicts);
}

// What the user named: the run's names and its definition file's labels.
analysis::UserNames UserNamesOf(const CliOptions& opts, const std::vector<SymbolName>& names)
{
    analysis::UserNames user;
    for (const SymbolName& s : names) {
        // The generic entry name is left out, so that it does not mark the entry address as named
        // by the user and keep a library's name away from it.
        if (IsEntryName(s, opts))
            continue;
        user.addresses.insert(s.nAddress);
        user.names.insert(s.strName);
    }
    const std::string strDef = RunDefinitionFile(opts);
    std::string strText, strCause;
    // A definition file that cannot be read adds no names here and gives no message; strCause is
    // dropped.
    if (!strDef.empty() && ReadTextFile(strDef, strText, strCause)) {
        analysis::Hints hints;
        analysis::ReadDefinitionText(strText, hints);
        for (const analysis::Hints::Name& n : hints.names) {
            user.addresses.insert(n.nAddress);
            user.names.insert(n.strName);
        }
    }
    return user;
}

// The run's names matched against the libraries; false when one cannot be read.
bool Match(const CliOptions& opts, const uint8_t* pData, uint32_t nLength, const std::vector<SymbolName>& names,
           std::vector<analysis::LibraryName>& found, FILE* pReport)
{
    sig::SignatureSet set;
    if (!LoadSignatures(opts.signaturePaths, set))
        return false;
    // Declared outside the branch because pData points into it: the block has to live until
    // MatchLibraries has returned.
    CLargeBlock block;
    if (pData == nullptr) {
        std::string strCause;
        if (!ReadInputImage(opts.strImage, block, nLength, strCause)) {
            std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(opts.strImage).c_str(), strCause.c_str());
            return false;
        }
        pData = block.As<const uint8_t>();
    }
    analysis::LibraryMatchReport report;
    // The report is filled on each match, printed or not; pReport decides only whether and where
    // it is shown.
    found = analysis::MatchLibraries(set, ViewOf(opts, pData, nLength), UserNamesOf(opts, names), &report);
    if (pReport != nullptr)
        PrintReport(pReport, set, report);
    return true;
}

// Moves the strings out, so found keeps its addresses but its names are spent afterwards.
std::vector<SymbolName> AsSymbols(std::vector<analysis::LibraryName>& found)
{
    std::vector<SymbolName> library(found.size());
    for (size_t k = 0; k < found.size(); ++k) {
        library[k].nAddress = found[k].nAddress;
        library[k].strName = std::move(found[k].strName);
    }
    return library;
}

// Where the library names go among the run's: before the executable's entry name.
size_t LibraryNamesPosition(const CliOptions& opts, const std::vector<SymbolName>& names)
{
    // Stops at the first entry name. For "main" followed by "entrypoint" the result is 1, so
    // library names land between the two; without an entry name it is names.size(), which appends
    // them.
    size_t n = 0;
    while (n < names.size() && !IsEntryName(names[n], opts))
        ++n;
    return n;
}

} // namespace

bool AddLibraryNames(const CliOptions& opts, const uint8_t* pData, uint32_t nLength, std::vector<SymbolName>& names,
                     std::vector<SymbolName>* pAdded)
{
    // Without --signatures this succeeds and leaves both names and *pAdded as they were.
    if (opts.signaturePaths.empty())
        return true;
    std::vector<analysis::LibraryName> found;
    if (!Match(opts, pData, nLength, names, found, opts.bWarnings ? stderr : nullptr))
        return false;
    std::vector<SymbolName> library = AsSymbols(found);
    // Copied rather than moved, because pAdded may still take the whole list below. The position
    // is an index into names as it stands now, so it is worked out right at the insertion.
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(LibraryNamesPosition(opts, names)), library.begin(),
                 library.end());
    if (pAdded != nullptr)
        *pAdded = std::move(library);
    return true;
}

// What the two tasks share. The read task fills set, strMessages and bRead; the match task fills
// the rest and looks at set and bRead only after waiting for the read. It lives on the heap so
// that Take can hand it whole to the freeing thread while the tasks' raw pointers stay valid until
// then.
struct CLibraryNamesTask::State {
    sig::SignatureSet set;
    analysis::SpanFacts facts;
    analysis::MatchMemory memory;
    analysis::LibraryMatchReport report;
    std::vector<analysis::LibraryName> found;
    std::string strMessages;
    bool bRead = false;
};

// Without --signatures no state is made, and a null m_pState is how Match and Take know there is
// nothing to do.
CLibraryNamesTask::CLibraryNamesTask(const CliOptions& opts) : m_opts(opts)
{
    if (opts.signaturePaths.empty())
        return;
    m_pState = std::make_unique<State>();
    // The paths are taken from m_opts, the task's own copy, because the caller's options may be
    // gone while the read still runs.
    m_read.Start([pState = m_pState.get(), &paths = m_opts.signaturePaths] {
        pState->bRead = LoadSignatures(paths, pState->set, pState->strMessages);
    });
}

CLibraryNamesTask::~CLibraryNamesTask()
{
    // The tasks use m_pState and m_opts, so they must have finished before the members are
    // destroyed.
    Wait();
}

void CLibraryNamesTask::Match(const uint8_t* pData, uint32_t nLength, const std::vector<SymbolName>& names)
{
    // Set before the test for a state, so Position() holds for these names even in a run without
    // libraries. It is an index into names as passed: entries added or removed ahead of it later
    // would make it stale.
    m_nPosition = LibraryNamesPosition(m_opts, names);
    if (!m_pState)
        return;
    // The captures are evaluated on the calling thread, before the task starts. The user's names,
    // including those of the definition file, are therefore the task's own and the caller may
    // change names afterwards; the view still points at the caller's image bytes.
    m_match.Start(
        [this, pState = m_pState.get(), view = ViewOf(m_opts, pData, nLength), user = UserNamesOf(m_opts, names)] {
            // What the span alone tells is worked out while the libraries are still being read.
            pState->facts = analysis::StudySpan(view);
            // Nothing may touch set or bRead before this wait. When the read failed, found stays
            // empty and Take reports the failure.
            m_read.Wait();
            if (pState->bRead)
                pState->found =
                    analysis::MatchLibraries(pState->set, pState->facts, user, &pState->report, &pState->memory);
        });
}

void CLibraryNamesTask::Wait() noexcept
{
    // The match goes first because its task itself waits for the read. Each wait has its own try,
    // so a failure in one group does not skip waiting for the other.
    for (scheduler::CTaskGroup* pGroup : {&m_match, &m_read}) {
        try {
            pGroup->Wait();
        } catch (...) {
            // A run that ends early has no use for what went wrong here.
        }
    }
    // Destroying a std::thread that is still joinable ends the program, so the freeing thread is
    // joined here.
    if (m_freeing.joinable())
        m_freeing.join();
}

bool CLibraryNamesTask::Take(std::vector<SymbolName>& library)
{
    library.clear();
    if (!m_pState)
        return true;
    // Nothing thrown by these waits is caught here, unlike in Wait(). The read is waited for as
    // well because the match group has no task when Match was not called.
    m_match.Wait();
    m_read.Wait();
    std::fputs(m_pState->strMessages.c_str(), stderr);
    // On failure library stays empty, and the state is kept until the destructor.
    if (!m_pState->bRead)
        return false;
    if (m_opts.bWarnings)
        PrintReport(stderr, m_pState->set, m_pState->report);
    // The names have to leave the state before it is handed to the freeing thread.
    library = AsSymbols(m_pState->found);
    // Freed beside pass 2 rather than before it: a large image's matching
    // leaves tens of thousands of candidates behind. A thread of its own,
    // since pass 2 keeps the pool's busy.
    try {
        // The lambda takes ownership, so m_pState is null from here on and the destructor finds no
        // state to free.
        m_freeing = std::thread([pState = std::move(m_pState)]() mutable { pState.reset(); });
    } catch (const std::system_error&) {
        // No thread could be started: whatever is left of the state is freed on this thread, which
        // costs time but loses nothing, since library is already filled.
        m_pState.reset();
    }
    return true;
}

int PrintLibraryNames(const CliOptions& optsGiven)
{
    std::vector<SymbolName> names;
    const CliOptions opts = ApplyExecutable(optsGiven, names);
    std::vector<analysis::LibraryName> found;
    // The names found are thrown away: the report on standard output is the result, and it is
    // printed with or without -W.
    if (!Match(opts, nullptr, 0, names, found, stdout))
        return 1;
    return 0;
}

int RunMakeSignatures(const CliOptions& opts)
{
    // Paths given with --signatures are read first and the PATH operands after them, all into one
    // set.
    std::vector<std::string> paths = opts.signaturePaths;
    paths.insert(paths.end(), opts.makeSignatureInputs.begin(), opts.makeSignatureInputs.end());
    sig::SignatureSet set;
    if (!LoadSignatures(paths, set))
        return 1;
    const std::string& strOutput = *opts.strMakeSignatures;
    const std::string strBytes = sig::WriteSignatureFile(set);
    // Through a hidden temporary beside it: a failed write leaves the old file.
    const std::string strFinal = ResolveFinalPath(strOutput);
    std::string strTemp;
    const int fd = CreateTemporaryBeside(strFinal, strTemp);
    if (fd < 0) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strOutput).c_str(), std::strerror(errno));
        return 1;
    }
    const int nSlot = RegisterTemporary(strTemp);
    int nErrno = 0;
    // A write may take fewer bytes than asked, so nDone advances by what was written. EINTR leaves
    // nDone alone and the same bytes are tried again; another error ends the loop.
    for (size_t nDone = 0; nDone < strBytes.size() && nErrno == 0;) {
        const ssize_t n = ::write(fd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (n < 0 && errno != EINTR)
            nErrno = errno;
        else if (n > 0)
            nDone += static_cast<size_t>(n);
    }
    // Closing can be where a delayed write error shows up, so its result counts too, but it does
    // not replace an earlier error.
    if (::close(fd) != 0 && nErrno == 0)
        nErrno = errno;
    // Called after a failed write as well, with the error passed in; the value it returns decides
    // between the message and success.
    nErrno = PublishTemporary(strTemp, strFinal, nSlot, nErrno);
    if (nErrno != 0) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strOutput).c_str(), std::strerror(nErrno));
        return 1;
    }
    if (!opts.bQuiet)
        std::fprintf(stderr, "%s: %zu signatures from %zu libraries (%zu bytes)\n", SafeText(strOutput).c_str(),
                     set.Signatures().size(), set.Libraries().size(), strBytes.size());
    return 0;
}
