// The project split and swapped in whole: built in a staging folder beside it, user files carried over.
#include "project/Project.h"

#include "analysis/Analysis.h"
#include "decoder/Instruction.h"
#include "gas/GasJob.h"
#include "gas/SuggestDef.h"
#include "platform/InputFile.h"
#include "platform/Scheduler.h"
#include "project/Names.h"
#include "project/SourceMerge.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <signal.h>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace project {

namespace {

// What a split records for the next one: the files it generated (gone from the project
// when a later split no longer makes them), the checksum of each C file as it wrote it
// (a different one is the user's), the functions each C file included.
constexpr char kStateName[] = ".vorentix-state";
constexpr char kStateHeader[] = "vorentix-state 1";

struct State {
    std::set<std::string> generated;
    std::map<std::string, std::string> sourceSums;
    std::map<std::string, std::vector<gas::SplitFunction>> functions; // per segment
};

// FNV-1a: enough to tell the user's edit from the text the split wrote.
std::string Checksum(const std::string& strText)
{
    uint64_t n = 0xcbf29ce484222325ull;
    for (const char c : strText) {
        n ^= static_cast<unsigned char>(c);
        n *= 0x100000001b3ull;
    }
    char sz[24];
    std::snprintf(sz, sizeof sz, "%016" PRIx64, n);
    return sz;
}

// A state the reader cannot make sense of counts as none: every C file is then the user's.
State ReadState(const std::string& strPath)
{
    State state;
    std::string strText, strCause;
    if (!ReadInputText(strPath, strText, strCause))
        return state;
    std::istringstream in(strText);
    std::string strLine;
    if (!std::getline(in, strLine) || strLine != kStateHeader)
        return state;
    while (std::getline(in, strLine)) {
        std::istringstream words(strLine);
        std::string strKind, a, b, c, d;
        words >> strKind >> a >> b >> c >> d;
        if (strKind == "generated" && !a.empty())
            state.generated.insert(a);
        else if (strKind == "source" && !b.empty())
            state.sourceSums[a] = b;
        else if (strKind == "function" && !d.empty()) {
            gas::SplitFunction f;
            f.nAddress = static_cast<uint32_t>(std::strtoul(b.c_str(), nullptr, 16));
            f.strName = c;
            f.strCFile = d;
            state.functions[a].push_back(f);
        }
    }
    return state;
}

std::string WriteState(const State& state)
{
    std::string s = std::string(kStateHeader) + "\n";
    for (const std::string& strPath : state.generated)
        s += "generated " + strPath + "\n";
    for (const auto& [strPath, strSum] : state.sourceSums)
        s += "source " + strPath + " " + strSum + "\n";
    for (const auto& [strSegment, list] : state.functions)
        for (const gas::SplitFunction& f : list) {
            char sz[16];
            std::snprintf(sz, sizeof sz, "%08X", f.nAddress);
            s += "function " + strSegment + " " + sz + " " + f.strName + " " + f.strCFile + "\n";
        }
    return s;
}

// The staging folder's name: ".DIR.split-PID-XXXXXX" beside DIR, DIR cut where the whole
// would pass the longest name a folder may have.
std::string StagingPrefix(const fs::path& dir)
{
    return "." + dir.filename().string().substr(0, kMaxFileName - 40) + ".split-";
}

// Staging folders of splits that were killed: removed before a new one begins, each said in a note.
void RemoveStaleStaging(const fs::path& dir, std::vector<std::string>& notes)
{
    const std::string strPrefix = StagingPrefix(dir);
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.parent_path(), ec)) {
        const std::string strName = e.path().filename().string();
        if (!strName.starts_with(strPrefix))
            continue;
        const long nPid = std::strtol(strName.c_str() + strPrefix.size(), nullptr, 10);
        if (nPid <= 0 || (::kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH)) {
            std::error_code ecRemove;
            fs::remove_all(e.path(), ecRemove);
            if (!ecRemove)
                notes.push_back(e.path().string() + ": removed, the folder of a split that was ended");
        }
    }
}

// The file's folder must exist; a new file only, never one already there.
bool WriteFileIn(const fs::path& path, const std::string& strText, int& nErrno)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        nErrno = errno;
        return false;
    }
    const char* p = strText.data();
    size_t nLeft = strText.size();
    while (nLeft > 0) {
        const ssize_t n = ::write(fd, p, nLeft);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            nErrno = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return false;
        }
        p += n;
        nLeft -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        nErrno = errno;
        return false;
    }
    return true;
}

bool WriteNewFile(const fs::path& path, const std::string& strText, int& nErrno)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        nErrno = ec.value();
        return false;
    }
    return WriteFileIn(path, strText, nErrno);
}

// Writes strRel into the staging folder; a failure names the file as the project will have it.
bool WriteInto(const fs::path& staging, const std::string& strRel, const std::string& strShown,
               const std::string& strText, std::string& strFile, std::string& strCause)
{
    int nErrno = 0;
    if (WriteNewFile(staging / strRel, strText, nErrno))
        return true;
    strFile = strShown;
    strCause = std::strerror(nErrno);
    return false;
}

// A file of the split and its text, written together with the others.
struct PendingFile {
    const std::string* pPath;
    const std::string* pText;
};

// Writes the files into the staging folder on the pool: tens of thousands of small files are
// mostly the system's open and close, which overlap. Each folder is made once beforehand; a
// failure names the first file, in the split's order, that could not be written.
bool WriteAllInto(const fs::path& staging, const std::string& strDir, const std::vector<PendingFile>& pending,
                  std::string& strFile, std::string& strCause)
{
    // The files' paths are the split's own, relative, with '/' between folders: their folders
    // are cut from the text, thousands of files sharing a few.
    std::set<std::string_view> folders;
    for (const PendingFile& f : pending)
        if (const size_t n = f.pPath->rfind('/'); n != std::string::npos)
            folders.insert(std::string_view(*f.pPath).substr(0, n));
    for (const std::string_view folder : folders) {
        std::error_code ec;
        fs::create_directories(staging / folder, ec);
        if (ec) {
            strFile = ProjectPath(strDir, std::string(folder));
            strCause = ec.message();
            return false;
        }
    }
    std::vector<int> errnos(pending.size(), 0);
    std::atomic<size_t> next{0};
    scheduler::RunWorkers(scheduler::Threads(), [&](size_t) {
        for (size_t i; (i = next++) < pending.size();) {
            int nErrno = 0;
            if (!WriteFileIn(staging / *pending[i].pPath, *pending[i].pText, nErrno))
                errnos[i] = nErrno;
        }
    });
    for (size_t i = 0; i < pending.size(); ++i)
        if (errnos[i] != 0) {
            strFile = ProjectPath(strDir, *pending[i].pPath);
            strCause = std::strerror(errnos[i]);
            return false;
        }
    return true;
}

// The first line of the .def that names strName, for a message about it; 0 when none does.
size_t LineNaming(const std::string& strDefText, const std::string& strName)
{
    size_t nLine = 1;
    size_t nFrom = 0;
    while (nFrom <= strDefText.size()) {
        const size_t nEol = std::min(strDefText.find('\n', nFrom), strDefText.size());
        const std::string strLine = strDefText.substr(nFrom, nEol - nFrom);
        for (size_t n = strLine.find(strName); n != std::string::npos; n = strLine.find(strName, n + 1)) {
            const auto symbolChar = [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '$';
            };
            const size_t nAfter = n + strName.size();
            if ((n == 0 || !symbolChar(strLine[n - 1])) && (nAfter == strLine.size() || !symbolChar(strLine[nAfter])))
                return nLine;
        }
        nFrom = nEol + 1;
        ++nLine;
    }
    return 0;
}

std::string Where(const std::string& strFile, size_t nLine)
{
    return nLine == 0 ? strFile : strFile + ":" + std::to_string(nLine);
}

// Names the split gives files and symbols: each one the assembler, C and the file system
// take, no two equal or equal but for case (their files would be one on such a system).
bool CheckFunctionNames(const gas::SegmentFiles& files, const std::string& strDefShown, const std::string& strDefText,
                        std::string& strFile, std::string& strCause)
{
    std::map<std::string, const gas::SplitFunction*> seen;
    for (const gas::SplitFunction& f : files.functions) {
        char szAddress[16];
        std::snprintf(szAddress, sizeof szAddress, "%08X", f.nAddress);
        std::string strProblem = SymbolFileNameProblem(f.strName, 2);
        const auto [it, bNew] = seen.emplace(FoldCase(f.strName), &f);
        if (strProblem.empty() && !bNew) {
            char szOther[16];
            std::snprintf(szOther, sizeof szOther, "%08X", it->second->nAddress);
            strProblem = std::string(it->second->strName == f.strName ? "also" : "but for case") +
                         " the name of the function at " + szOther + " (" + it->second->strName +
                         "): their files would be one";
        }
        if (!strProblem.empty()) {
            strFile = Where(strDefShown, LineNaming(strDefText, f.strName));
            strCause = "the function at " + std::string(szAddress) + " is named '" + f.strName + "': " + strProblem;
            return false;
        }
    }
    return true;
}

struct SplitSegmentOut {
    gas::SegmentPlan plan;
    gas::SegmentFiles files;
    Segment segment;
    std::string strWrittenDef; // the .def written into the project: the suggestion, or a copy of the user's
    bool bDefWritten = false;
    std::unique_ptr<gas::GasSpan> span; // read and analysed, until its files are made
    std::string strDefShown;
    std::string strDefPath;                              // as the split read it
    std::set<std::pair<uint32_t, std::string>> runNames; // the symbol files' and executable's
    gas::SegmentNames names;                             // a main program with overlays: the names its files define
};

// Loads a segment: its .def (the suggestion written when it has none) and its analysis.
// An overlay's main program is loaded before it: mainResult is main's analysis, whose
// functions that never return end an overlay's function that calls them as they end main's,
// and whose function starts an overlay's data words may hold.
bool LoadOne(const SplitRequest& request, const SegmentInput& input, const fs::path& staging,
             const analysis::Result& mainResult, SplitSegmentOut& out, std::string& strFile, std::string& strCause)
{
    const Segment& seg = input.segment;
    gas::GasJob job;
    job.strImage = input.strImagePath;
    job.nStart = seg.nStart;
    job.nEnd = static_cast<uint32_t>(seg.nEnd - 1);
    job.nBase = seg.nVram - seg.nStart;
    job.bLittleEndian = seg.bLittleEndian;
    job.names = input.names;
    job.strDef = input.strDefPath;
    // An overlay's pairs may address its main program's data, which stays loaded beside it.
    for (const SegmentInput& other : request.inputs)
        if (!seg.strOverlayOf.empty() && other.segment.strName == seg.strOverlayOf) {
            job.nMainFirst = other.segment.nVram;
            job.nMainEnd = uint64_t{other.segment.nVram} + (other.segment.nEnd - other.segment.nStart);
            job.mainNoReturn = mainResult.noReturn;
            for (const analysis::Function& f : mainResult.functions)
                job.mainFunctions.push_back(f.nStart);
        }
    const std::string strDefShown = ProjectPath(request.strDir, seg.strDef);
    out.span = std::make_unique<gas::GasSpan>();
    gas::GasSpan& span = *out.span;
    if (job.strDef.empty()) {
        // No .def: the suggestion becomes the segment's, and the split reads it as a later one
        // will (the image read once for both analyses).
        gas::SuggestRequest suggest;
        if (!gas::ReadGasImage(job, span.imageBlock, span.image, strFile, strCause))
            return false;
        suggest.view = span.image;
        for (const auto& [nAddress, strName] : job.names)
            suggest.names.push_back({nAddress, strName});
        suggest.noReturnOutside = job.mainNoReturn;
        suggest.functionsOutside = job.mainFunctions;
        out.strWrittenDef = gas::SuggestDefinitions(suggest);
        if (!WriteInto(staging, seg.strDef, strDefShown, out.strWrittenDef, strFile, strCause))
            return false;
        out.bDefWritten = true;
        gas::AnalyseGasSpan(job, out.strWrittenDef, span);
    } else if (!input.bDefInProject) {
        if (!ReadInputText(job.strDef, out.strWrittenDef, strCause)) {
            strFile = job.strDef;
            return false;
        }
        if (!WriteInto(staging, seg.strDef, strDefShown, out.strWrittenDef, strFile, strCause))
            return false;
        out.bDefWritten = true;
    }
    if (span.image.pData == nullptr && !gas::LoadGasSpan(job, span, strFile, strCause)) {
        if (strFile == job.strDef)
            strFile = strDefShown;
        return false;
    }
    out.strDefShown = strDefShown;
    out.strDefPath = job.strDef;
    out.runNames.insert(job.names.begin(), job.names.end());
    out.segment = seg;
    out.segment.nStart = span.image.nStart;
    out.segment.nEnd = uint64_t{span.image.nEnd} + 1;
    out.plan.strName = seg.strName;
    out.plan.format = seg.format;
    out.plan.strCc = request.manifest.strCc;
    out.plan.strCflags = request.manifest.strCflags;
    // make check names the first differing address from the image itself, as the manifest finds it.
    out.plan.strOriginal = seg.strFile;
    out.plan.nFileOffset = span.image.nStart;
    if (seg.format == gas::SegmentFormat::ConsoleExe && span.image.nLength >= 2048)
        out.plan.header.assign(span.image.pData, span.image.pData + 2048);
    return true;
}

// Makes a loaded segment's files.
bool WriteOne(const SegmentInput& input, SplitSegmentOut& out, std::string& strFile, std::string& strCause)
{
    const gas::GasSpan& span = *out.span;
    if (!gas::SplitSegment(span.image, span.result, span.defs.names, span.defs.regions, out.plan, out.files,
                           strCause)) {
        strFile = input.strImagePath;
        return false;
    }
    std::string strDefText;
    if (out.bDefWritten)
        strDefText = out.strWrittenDef;
    else
        ReadInputText(out.strDefPath, strDefText, strCause);
    out.span.reset();
    return CheckFunctionNames(out.files, out.strDefShown, strDefText, strFile, strCause);
}

std::string Hex8(uint32_t n)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%08X", n);
    return sz;
}

// A call from an overlay into its main program is a function start there, which main's own
// code may never call (an entry for the overlays): main is analysed once more with them.
void FindStartsFromOverlays(std::vector<SplitSegmentOut>& outs, const std::map<std::string, size_t>& byName)
{
    std::map<size_t, std::set<uint32_t>> starts;
    for (const SplitSegmentOut& o : outs) {
        const auto itMain = byName.find(o.segment.strOverlayOf);
        if (itMain == byName.end())
            continue;
        const gas::GasSpan& main = *outs[itMain->second].span;
        const uint32_t a = main.image.nBase + main.image.nStart;
        const uint64_t e = uint64_t{a} + (main.image.nEnd - main.image.nStart) + 1;
        const analysis::Result& result = o.span->result;
        for (size_t k = 0; k < result.words.size(); ++k) {
            const uint32_t x = result.nFirstWord + static_cast<uint32_t>(4 * k);
            if (result.words[k] != analysis::WordKind::Code || x - o.span->image.nBase >= o.span->image.nLength)
                continue;
            const uint32_t w = o.span->image.Word(x);
            const uint32_t t = mips::JumpTarget(w, x);
            if ((w >> 26) == 3 && t >= a && t < e && (t & 3) == 0)
                starts[itMain->second].insert(t);
        }
    }
    for (auto& [i, targets] : starts) {
        gas::GasSpan& main = *outs[i].span;
        for (const analysis::Function& f : main.result.functions)
            targets.erase(f.nStart);
        // The .def's data stays data, whoever calls it.
        for (const gas::ForcedRegion& region : main.defs.regions)
            if (!region.bCode)
                targets.erase(targets.lower_bound(region.nFirst), targets.upper_bound(region.nLast));
        if (targets.empty())
            continue;
        analysis::Hints hints;
        for (const gas::ForcedRegion& region : main.defs.regions)
            hints.regions.push_back({region.nFirst, region.nLast, region.bCode});
        for (const uint32_t t : targets)
            hints.regions.push_back({t, t, true}); // a code region's start is a function's
        for (const auto& [nAddress, strName] : main.defs.names)
            hints.names.push_back({nAddress, strName});
        main.result = analysis::Analyse(main.image, hints);
    }
}

// Ties each overlay to its main program before their files are made: the overlay's
// generated names carry its segment, the names it gives main's addresses are those main's
// files define (global there), and no name is defined by two segments.
bool LinkOverlays(std::vector<SplitSegmentOut>& outs, std::string& strFile, std::string& strCause)
{
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < outs.size(); ++i)
        byName.emplace(outs[i].segment.strName, i);
    const auto listNames = [](const SplitSegmentOut& o, const std::string& strPrefix, std::vector<uint32_t>* pOutside) {
        const gas::GasSpan& span = *o.span;
        gas::SegmentNames names =
            gas::ListSegmentNames(span.image, span.result, span.defs.names, span.defs.regions, strPrefix, pOutside);
        names.strSegment = o.segment.strName;
        return names;
    };
    // Every name a segment of a group defines: the segment and the address.
    std::map<std::string, std::pair<size_t, uint32_t>> defined;
    const auto define = [&](size_t i, const gas::SegmentNames& names) {
        for (const auto& [nAddress, strName] : names.names) {
            const auto [it, bNew] = defined.emplace(strName, std::make_pair(i, nAddress));
            if (bNew || it->second.first == i)
                continue;
            const SplitSegmentOut& o = outs[i];
            const SplitSegmentOut& other = outs[it->second.first];
            std::string strDefText, strIgnored;
            if (o.bDefWritten)
                strDefText = o.strWrittenDef;
            else
                ReadInputText(o.strDefPath, strDefText, strIgnored);
            strFile = Where(o.strDefShown, LineNaming(strDefText, strName));
            strCause = "segment '" + o.segment.strName + "' names " + Hex8(nAddress) + " '" + strName +
                       "', which segment '" + other.segment.strName + "' defines at " + Hex8(it->second.second) +
                       ": a name is defined by one segment only; rename one";
            return false;
        }
        return true;
    };
    FindStartsFromOverlays(outs, byName);
    for (size_t i = 0; i < outs.size(); ++i) {
        SplitSegmentOut& o = outs[i];
        if (o.segment.strOverlayOf.empty())
            continue;
        const auto itMain = byName.find(o.segment.strOverlayOf);
        if (itMain == byName.end())
            continue; // the manifest's reader refused it already
        SplitSegmentOut& mainOut = outs[itMain->second];
        if (!mainOut.plan.bHasOverlays) {
            mainOut.names = listNames(mainOut, "", nullptr);
            mainOut.plan.bHasOverlays = true;
            if (!define(itMain->second, mainOut.names))
                return false;
        }
        o.plan.strSymbolPrefix = o.segment.strName + "_";
        // The suggested .def's labels are the generated names, which an overlay spells with its segment.
        auto& ownNames = o.span->defs.names;
        ownNames.erase(std::remove_if(ownNames.begin(), ownNames.end(),
                                      [](const auto& n) { return gas::IsGeneratedName(n.second, n.first); }),
                       ownNames.end());
        // An executable's or a symbol file's name that another segment defines too (a static
        // function's, a compiler's local label) takes the address, as a name repeated in one
        // does (the suggested .def holds them too); one the user gave only is reported.
        std::vector<uint32_t> outside;
        gas::SegmentNames own = listNames(o, o.plan.strSymbolPrefix, &outside);
        // Renamed, a name repeated within the segment may come first in its place: until none is left.
        for (std::set<uint32_t> renamed;;) {
            std::set<uint32_t> repeated;
            for (const auto& [nAddress, strName] : own.names) {
                const auto it = defined.find(strName);
                const auto itRun = o.runNames.lower_bound({nAddress, std::string()});
                if (it != defined.end() && it->second.first != i && itRun != o.runNames.end() &&
                    itRun->first == nAddress && renamed.insert(nAddress).second)
                    repeated.insert(nAddress);
            }
            if (repeated.empty())
                break;
            for (auto& [nAddress, strName] : ownNames)
                if (repeated.count(nAddress) != 0)
                    strName += "_" + Hex8(nAddress);
            outside.clear();
            own = listNames(o, o.plan.strSymbolPrefix, &outside);
        }
        if (!define(i, own))
            return false;
        // A data word that holds the address of a name main's files define points into main
        // (a table of main's handlers): written with main's name, it moves with main.
        const gas::GasSpan& span = *o.span;
        for (size_t k = 0; k < span.result.words.size(); ++k) {
            if (span.result.words[k] != analysis::WordKind::Data)
                continue;
            const uint32_t v = span.image.Word(span.result.nFirstWord + 4 * static_cast<uint32_t>(k));
            if (v < mainOut.names.nStart || v >= mainOut.names.nEnd)
                continue;
            if (const auto* pBase = gas::NameBase(mainOut.names, v); pBase != nullptr && pBase->first == v)
                outside.push_back(v);
        }
        std::set<uint32_t> given;
        for (const uint32_t x : outside) {
            if (x < mainOut.names.nStart || x >= mainOut.names.nEnd)
                continue;
            if (const auto* pBase = gas::NameBase(mainOut.names, x)) {
                // The overlay writes x as main's name, or relative to it (D_80010050+0xC).
                mainOut.plan.exports.push_back(pBase->first);
                if (given.insert(pBase->first).second)
                    o.span->defs.names.emplace_back(pBase->first, pBase->second);
            }
        }
        o.plan.pMain = &mainOut.names;
    }
    for (SplitSegmentOut& o : outs) {
        std::sort(o.plan.exports.begin(), o.plan.exports.end());
        o.plan.exports.erase(std::unique(o.plan.exports.begin(), o.plan.exports.end()), o.plan.exports.end());
    }
    return true;
}

// What the merge of a C file needs: the functions it included before and includes now,
// each new one with its line as the split writes it.
void MergeInputs(const State& old, const State& now, const gas::ProjectFile& file,
                 std::vector<gas::SplitFunction>& previous, std::vector<MergeFunction>& current)
{
    for (const auto& [strSegment, list] : old.functions)
        for (const gas::SplitFunction& f : list)
            if (f.strCFile == file.strPath)
                previous.push_back(f);
    std::map<std::string, std::string> lines;
    std::istringstream in(file.strText);
    for (std::string strLine; std::getline(in, strLine);)
        if (const std::string strName = IncludeAsmName(strLine); !strName.empty())
            lines.emplace(strName, strLine);
    for (const auto& [strSegment, list] : now.functions)
        for (const gas::SplitFunction& f : list)
            if (f.strCFile == file.strPath)
                current.push_back({f, lines[f.strName]});
}

// Puts what the user keeps in the old project (their own files, a C file they changed, a
// .def) into the new one: a hard link where the file system allows it, else a copy.
bool CarryOver(const fs::path& dir, const fs::path& staging, const std::set<std::string>& skip, std::string& strFile,
               std::string& strCause)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(dir);
        const std::string strRel = rel.generic_string();
        if (skip.count(strRel) != 0 || strRel == kStateName)
            continue;
        const fs::path target = staging / rel;
        std::error_code ecItem;
        const fs::file_status st = it->symlink_status(ecItem);
        if (fs::is_directory(st)) {
            fs::create_directories(target, ecItem);
        } else if (fs::is_symlink(st)) {
            fs::create_directories(target.parent_path(), ecItem);
            if (!ecItem)
                fs::copy_symlink(it->path(), target, ecItem);
        } else if (fs::is_regular_file(st)) {
            fs::create_directories(target.parent_path(), ecItem);
            if (!ecItem && ::link(it->path().c_str(), target.c_str()) != 0) {
                if (errno == EEXIST)
                    ecItem = std::make_error_code(std::errc::file_exists);
                else
                    fs::copy_file(it->path(), target, ecItem);
            }
        }
        if (ecItem) {
            strFile = it->path().string();
            strCause = ecItem == std::errc::file_exists || ecItem == std::errc::not_a_directory
                           ? "in the way of a file the split writes: move it elsewhere"
                           : ecItem.message();
            return false;
        }
    }
    if (ec) {
        strFile = dir.string();
        strCause = ec.message();
        return false;
    }
    return true;
}

mode_t NewFolderMode()
{
    const mode_t nMask = ::umask(0);
    ::umask(nMask);
    return 0777 & ~nMask;
}

// Swaps the complete staging folder and dir; where the file system cannot exchange two
// names at once, dir is renamed aside first and put back if the second rename fails.
int SwapIn(const fs::path& staging, const fs::path& dir, bool bDirExists)
{
    if (!bDirExists)
        return ::rename(staging.c_str(), dir.c_str());
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    const fs::path aside = staging.string() + ".old";
    if (::rename(dir.c_str(), aside.c_str()) != 0)
        return -1;
    if (::rename(staging.c_str(), dir.c_str()) != 0) {
        const int nErrno = errno;
        ::rename(aside.c_str(), dir.c_str());
        errno = nErrno;
        return -1;
    }
    return ::rename(aside.c_str(), staging.c_str());
}

} // namespace

std::string RelativeToDir(const std::string& strPath, const std::string& strDir)
{
    std::error_code ec;
    const fs::path path = fs::weakly_canonical(fs::absolute(strPath), ec);
    const fs::path dir = fs::weakly_canonical(fs::absolute(strDir), ec);
    const fs::path rel = path.lexically_relative(dir);
    return ec || rel.empty() ? fs::absolute(strPath).lexically_normal().string() : rel.string();
}

bool ReadProjectManifest(const std::string& strDir, Manifest& manifest, std::string& strError)
{
    const std::string strPath = ProjectPath(strDir, kManifestName);
    std::string strText, strCause;
    if (!ReadInputText(strPath, strText, strCause)) {
        strError = strPath + ": " + strCause;
        return false;
    }
    return ReadManifest(strText, strPath, manifest, strError);
}

bool RequestForImage(const ImageSplit& split, SplitRequest& request, std::string& strError)
{
    const bool bProject = InspectDir(split.strDir) == DirState::Project;
    request.strDir = split.strDir;
    if (bProject) {
        Manifest old;
        if (!ReadProjectManifest(split.strDir, old, strError))
            return false;
        request.manifest.strCc = old.strCc;
        request.manifest.strCflags = old.strCflags;
    } else {
        // The console's compilers as they are known: R3000, no PIC, no small data.
        request.manifest.strCc = "mipsel-linux-gnu-gcc";
        request.manifest.strCflags = std::string("-march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -G0 -O2") +
                                     (split.bLittleEndian ? "" : " -EB");
    }
    SegmentInput& input = request.inputs.emplace_back();
    Segment& seg = input.segment;
    seg.strName = SegmentNameFromFile(split.strImage);
    seg.strFile = RelativeToDir(split.strImage, split.strDir);
    seg.format = split.format;
    seg.nStart = split.nStart;
    seg.nEnd = uint64_t{split.nEnd} + 1;
    seg.nVram = split.nBase + split.nStart;
    seg.bLittleEndian = split.bLittleEndian;
    seg.strDef = seg.strName + ".def";
    input.strImagePath = split.strImage;
    input.names = split.names;
    const std::string strOwnDef = ProjectPath(split.strDir, seg.strDef);
    std::error_code ec;
    if (!split.bNoDef && split.strDef.empty() && bProject && fs::exists(strOwnDef, ec)) {
        input.strDefPath = strOwnDef;
    } else {
        input.strDefPath = split.bNoDef ? std::string() : split.strDef.empty() ? split.strDefaultDef : split.strDef;
        input.bDefInProject = false;
    }
    return true;
}

std::string ProjectPath(const std::string& strDir, const std::string& strRelative)
{
    return (fs::path(strDir) / strRelative).lexically_normal().string();
}

DirState InspectDir(const std::string& strDir)
{
    struct stat st {};
    if (::stat(strDir.c_str(), &st) != 0)
        return errno == ENOENT ? DirState::Absent : DirState::NotFolder;
    if (!S_ISDIR(st.st_mode))
        return DirState::NotFolder;
    if (::access(ProjectPath(strDir, kManifestName).c_str(), F_OK) == 0)
        return DirState::Project;
    std::error_code ec;
    return fs::is_empty(strDir, ec) && !ec ? DirState::Empty : DirState::Foreign;
}

bool AcceptsSplit(const std::string& strDir, std::string& strFile, std::string& strCause)
{
    strFile = strDir;
    switch (InspectDir(strDir)) {
    case DirState::NotFolder: strCause = "not a folder"; return false;
    case DirState::Foreign:
        strCause = "not empty and not a VORENTIX project (it holds no " + std::string(kManifestName) +
                   "): nothing written; give an empty or new folder";
        return false;
    case DirState::Project:
    case DirState::Empty:
        if (::access(strDir.c_str(), W_OK) != 0) {
            strCause = std::string("cannot be changed: ") + std::strerror(errno);
            return false;
        }
        break;
    case DirState::Absent: break;
    }
    return true;
}

bool SplitProject(const SplitRequest& request, std::vector<std::string>& notes, std::string& strFile,
                  std::string& strCause)
{
    // The folder itself, named from its parent: "." and "dir/" have a parent to stage in,
    // and a link to a project has its target split, the link left as it is.
    std::error_code ecPath;
    fs::path dir = fs::absolute(request.strDir, ecPath).lexically_normal();
    if (dir.filename().empty())
        dir = dir.parent_path();
    if (fs::is_symlink(dir, ecPath))
        dir = fs::canonical(dir, ecPath);
    const fs::path& cleanDir = dir;
    const DirState dirState = InspectDir(cleanDir.string());
    if (!AcceptsSplit(cleanDir.string(), strFile, strCause))
        return false;
    // The manifest is YAML: a name it cannot hold would not read back.
    std::vector<std::string> paths = request.manifest.symbolFiles;
    paths.insert(paths.end(), request.manifest.signatures.begin(), request.manifest.signatures.end());
    for (const SegmentInput& input : request.inputs)
        paths.push_back(input.segment.strFile);
    for (const std::string& strPath : paths)
        if (!IsUtf8(strPath)) {
            strFile = strPath;
            strCause = "a project's manifest holds only names that are UTF-8 text: rename the file";
            return false;
        }
    const bool bExists = dirState != DirState::Absent;
    // Two splits of one project at once would each swap in a project made from the old one:
    // the second is refused while the first holds the folder (the old one: a split that
    // begins after the swap starts from the new project).
    struct FolderLock {
        int fd = -1;
        ~FolderLock()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } lock;
    if (bExists) {
        lock.fd = ::open(cleanDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock.fd >= 0 && ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
            strFile = cleanDir.string();
            strCause = errno == EWOULDBLOCK ? "another split is writing this project now" : std::strerror(errno);
            return false;
        }
    }
    const State old = dirState == DirState::Project ? ReadState((cleanDir / kStateName).string()) : State{};

    const fs::path parent = cleanDir.has_parent_path() ? cleanDir.parent_path() : fs::path(".");
    RemoveStaleStaging(cleanDir, notes);
    std::string strTemplate = (parent / (StagingPrefix(cleanDir) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(strTemplate.data()) == nullptr) {
        strFile = parent.string();
        strCause = std::string("cannot make the new project's folder here: ") + std::strerror(errno);
        return false;
    }
    const fs::path staging = strTemplate;
    struct Cleanup {
        fs::path path;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{staging};

    // Every segment split in memory first: a bad name or an unreadable input stops the
    // split before anything is written.
    std::vector<SplitSegmentOut> outs(request.inputs.size());
    // Main programs first: what their analysis learns holds in their overlays.
    std::map<std::string, const analysis::Result*> resultOf;
    const analysis::Result none;
    for (const bool bOverlays : {false, true})
        for (size_t i = 0; i < request.inputs.size(); ++i) {
            const Segment& seg = request.inputs[i].segment;
            if (seg.strOverlayOf.empty() == bOverlays)
                continue;
            const auto itMain = resultOf.find(seg.strOverlayOf);
            if (!LoadOne(request, request.inputs[i], staging, itMain == resultOf.end() ? none : *itMain->second,
                         outs[i], strFile, strCause))
                return false;
            if (!bOverlays)
                resultOf[seg.strName] = &outs[i].span->result;
        }
    if (!LinkOverlays(outs, strFile, strCause))
        return false;
    for (size_t i = 0; i < request.inputs.size(); ++i)
        if (!WriteOne(request.inputs[i], outs[i], strFile, strCause))
            return false;

    Manifest manifest = request.manifest;
    manifest.segments.clear();
    std::vector<gas::SegmentPlan> plans;
    std::string strSymbolAddrs, strUndefined;
    std::vector<gas::ProjectFile> files;
    State state;
    for (SplitSegmentOut& o : outs) {
        manifest.segments.push_back(o.segment);
        plans.push_back(o.plan);
        strSymbolAddrs += o.files.strSymbolAddrs;
        strUndefined += o.files.strUndefinedSyms;
        state.functions[o.plan.strName] = o.files.functions;
        for (gas::ProjectFile& f : o.files.files)
            files.push_back(std::move(f));
    }
    for (gas::ProjectFile& f : gas::ProjectCommonFiles(plans))
        files.push_back(std::move(f));
    files.push_back({"symbol_addrs.txt", strSymbolAddrs, false});
    files.push_back({"undefined_syms.txt", strUndefined, false});
    const bool bKeepManifest = request.bManifestFromProject && SameValues(manifest, request.manifest);
    if (!bKeepManifest)
        files.push_back({kManifestName, WriteManifest(manifest), false});
    state.generated.insert(kManifestName); // the split's to write, kept or not

    // Two files whose names differ only in case are one file where case is ignored.
    std::unordered_map<std::string, const std::string*> folded;
    folded.reserve(files.size());
    for (const gas::ProjectFile& f : files) {
        const auto [it, bNew] = folded.emplace(FoldCase(f.strPath), &f.strPath);
        if (!bNew) {
            strFile = ProjectPath(request.strDir, f.strPath);
            strCause = "the split would write both " + *it->second + " and " + f.strPath +
                       (*it->second == f.strPath ? "" : ", one file where case is ignored");
            return false;
        }
    }

    std::set<std::string> written;
    std::vector<PendingFile> pending;
    std::list<std::string> merged; // the merged sources' texts, kept in place while they are written
    for (const gas::ProjectFile& f : files) {
        if (f.bUserSource && bExists) {
            std::string strUser, strIgnored;
            if (ReadInputText((cleanDir / f.strPath).string(), strUser, strIgnored)) {
                const auto itSum = old.sourceSums.find(f.strPath);
                if (itSum == old.sourceSums.end() || itSum->second != Checksum(strUser)) {
                    // The user's: merged, never replaced; its recorded sum stays that of the split's text.
                    if (itSum != old.sourceSums.end())
                        state.sourceSums[f.strPath] = itSum->second;
                    std::vector<gas::SplitFunction> previous;
                    std::vector<MergeFunction> current;
                    MergeInputs(old, state, f, previous, current);
                    const std::string strMerged =
                        MergeUserSource(strUser, ProjectPath(request.strDir, f.strPath), previous, current, notes);
                    if (strMerged == strUser)
                        continue; // carried over as it is
                    written.insert(f.strPath);
                    merged.push_back(strMerged);
                    pending.push_back({&f.strPath, &merged.back()});
                    continue;
                }
            }
        }
        if (f.bUserSource)
            state.sourceSums[f.strPath] = Checksum(f.strText);
        else
            state.generated.insert(f.strPath);
        written.insert(f.strPath);
        pending.push_back({&f.strPath, &f.strText});
    }
    if (!WriteAllInto(staging, request.strDir, pending, strFile, strCause))
        return false;
    for (const SplitSegmentOut& o : outs)
        if (o.bDefWritten)
            written.insert(o.segment.strDef);

    if (bExists) {
        // The previous split's files that this one no longer makes go; all else stays.
        std::set<std::string> skip = written;
        skip.insert(old.generated.begin(), old.generated.end());
        if (bKeepManifest)
            skip.erase(kManifestName);
        if (!CarryOver(cleanDir, staging, skip, strFile, strCause))
            return false;
    }
    if (!WriteInto(staging, kStateName, ProjectPath(request.strDir, kStateName), WriteState(state), strFile, strCause))
        return false;
    struct stat st {};
    ::chmod(staging.c_str(), bExists && ::stat(cleanDir.c_str(), &st) == 0 ? st.st_mode & 07777 : NewFolderMode());
    if (SwapIn(staging, cleanDir, bExists) != 0) {
        strFile = cleanDir.string();
        strCause = std::string("cannot put the new project in place: ") + std::strerror(errno);
        return false;
    }
    return true; // the old project, now at the staging name, goes with the cleanup
}

} // namespace project
