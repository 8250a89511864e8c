// --split on the command line: a run's options (or the project's manifest) turned into segments to split.
#include "cli/SplitOutput.h"

#include "cli/GasOutput.h"
#include "cli/OverlayOf.h"
#include "cli/SymbolFiles.h"
#include "loader/ExecutableImage.h"
#include "platform/InputFile.h"
#include "platform/SafeText.h"
#include "project/Names.h"
#include "project/Project.h"
#include "regions/DefCheckHints.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Reports one file's problem on standard error and returns 1, the exit status its callers hand on
// unchanged.
int Fail(const std::string& strFile, const std::string& strCause)
{
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strFile).c_str(), SafeText(strCause, 1024).c_str());
    return 1;
}

// Relative paths in a manifest count from the project's folder, not from the current directory; an
// absolute path is kept as it stands.
std::string FromDir(const std::string& strPath, const std::string& strDir)
{
    return fs::path(strPath).is_absolute() ? strPath : project::ProjectPath(strDir, strPath);
}

// A --symbols argument with its file part rewritten by fn ("splat:a.txt" keeps its "splat:").
template <typename Fn>
std::string MapSymbolArgument(const std::string& strArgument, Fn fn)
{
    std::string strPath;
    SymbolFormat format{};
    SplitSymbolArgument(strArgument, strPath, format);
    // The prefix is what remains in front of the path, so this relies on the path being the
    // argument's tail: splat:a.txt has 11 characters and a.txt has 5, so the first 6, splat:, are
    // kept.
    return strArgument.substr(0, strArgument.size() - strPath.size()) + fn(strPath);
}

bool ReadManifestOrSay(const std::string& strDir, project::Manifest& manifest)
{
    std::string strError;
    if (project::ReadProjectManifest(strDir, manifest, strError))
        return true;
    std::fprintf(stderr, "vorentix-cli: %s\n", SafeText(strError, 1024).c_str());
    return false;
}

// Settles the format the manifest records for IMAGE. --raw wins before the file is looked at, and
// both kinds of ELF file become the one Elf format.
gas::SegmentFormat FormatOf(const CliOptions& opts)
{
    if (opts.bRaw)
        return gas::SegmentFormat::Raw;
    std::string strProblem;
    switch (RecogniseExecutableFile(opts.strImage, strProblem).format) {
    case ExecutableFormat::ConsoleExe: return gas::SegmentFormat::ConsoleExe;
    case ExecutableFormat::ElfExecutable:
    case ExecutableFormat::ElfRelocatable: return gas::SegmentFormat::Elf;
    case ExecutableFormat::Raw: break;
    }
    return gas::SegmentFormat::Raw;
}

// The segment of a run's options: the span the run would list, the .def it would read.
std::optional<int> RequestFromOptions(const CliOptions& opts, project::SplitRequest& request)
{
    // The span, base and byte order are taken below from the prepared job rather than from opts,
    // because an executable can supply its own.
    GasRun run;
    if (const std::optional<int> nError = PrepareGasRun(opts, run))
        return nError;
    if (const std::optional<int> nError = LoadGasRunNames(run))
        return nError;
    project::ImageSplit split;
    split.strDir = *opts.strSplit;
    split.strImage = opts.strImage;
    split.nStart = run.job.nStart;
    split.nEnd = run.job.nEnd;
    split.nBase = run.job.nBase;
    split.bLittleEndian = run.job.bLittleEndian;
    split.format = FormatOf(opts);
    (opts.strDef ? split.strDef : split.strDefaultDef) = run.job.strDef;
    split.bNoDef = opts.bNoDef;
    split.names = std::move(run.job.names);
    std::string strError;
    if (!project::RequestForImage(split, request, strError)) {
        std::fprintf(stderr, "vorentix-cli: %s\n", SafeText(strError, 1024).c_str());
        return 1;
    }
    // Stored relative to the project's folder, which FromDir undoes when the manifest is split
    // again from whatever directory.
    for (const std::string& s : opts.symbolFiles)
        request.manifest.symbolFiles.push_back(
            MapSymbolArgument(s, [&](const std::string& p) { return project::RelativeToDir(p, split.strDir); }));
    for (const std::string& s : opts.signaturePaths)
        request.manifest.signatures.push_back(project::RelativeToDir(s, split.strDir));
    return std::nullopt;
}

// The segment's end clamped to its file: the span a run of it takes, for the overlap checks.
void ClampToFile(project::SegmentInput& input)
{
    // An end past the file would make segments appear to overlap: an end of 0x200000 on a file of
    // 0x1800 bytes becomes 0x1800. If the size cannot be read, the end stays as it was.
    std::error_code ec;
    const uintmax_t nSize = fs::file_size(input.strImagePath, ec);
    if (!ec)
        input.segment.nEnd = std::min<uint64_t>(input.segment.nEnd, nSize);
}

// The --overlay arguments as segments of the request, each an overlay of its first segment:
// a raw file at its @ADDRESS, an executable at its own address, in main's byte order.
std::optional<int> AddOverlays(const CliOptions& opts, project::SplitRequest& request)
{
    // Needs the request RequestFromOptions has filled, since the main program is its first input.
    // The clamp comes before the copy below so that the copy has the clamped end.
    ClampToFile(request.inputs.front());
    // A copy, not a reference: each RequestForImage in the loop appends to the inputs vector,
    // which can move its elements.
    const project::Segment mainSegment = request.inputs.front().segment;
    for (const std::string& strArgument : opts.overlays) {
        const LoadedAt at = SplitLoadAddress(strArgument);
        const std::string& strFile = at.strFile;
        GasRun run;
        ExecutableFormat format{};
        if (const std::optional<int> nError =
                PrepareLoadedRun(at, mainSegment.bLittleEndian, "overlay", "--overlay", run, format))
            return nError;
        std::error_code ec;
        // Compares the files themselves rather than their spelling, so a second path to the same
        // file is caught too. The inputs hold the main program and the overlays added so far.
        for (const project::SegmentInput& input : request.inputs)
            if (fs::equivalent(strFile, input.strImagePath, ec))
                return Fail(strFile, "given twice: it is already the segment '" + input.segment.strName +
                                         "' (each file is one segment of the project)");
        project::ImageSplit split;
        split.strDir = *opts.strSplit;
        split.strImage = strFile;
        split.nStart = run.job.nStart;
        split.nEnd = run.job.nEnd;
        split.nBase = run.job.nBase;
        split.bLittleEndian = run.job.bLittleEndian;
        split.format = format == ExecutableFormat::ConsoleExe ? gas::SegmentFormat::ConsoleExe
                       : format == ExecutableFormat::Raw      ? gas::SegmentFormat::Raw
                                                              : gas::SegmentFormat::Elf;
        // An overlay has no -d of its own, so its definition file is always handed over as the
        // default one.
        split.strDefaultDef = run.job.strDef;
        split.names = std::move(run.job.names);
        std::string strError;
        if (!project::RequestForImage(split, request, strError)) {
            std::fprintf(stderr, "vorentix-cli: %s\n", SafeText(strError, 1024).c_str());
            return 1;
        }
        // The input RequestForImage has just appended. The reference holds only until the next
        // turn appends another, so it is taken afresh each time.
        project::SegmentInput& input = request.inputs.back();
        input.segment.strOverlayOf = mainSegment.strName;
        ClampToFile(input);
        // The bound i + 1 leaves out the new input, which would otherwise match itself. Names are
        // compared case-folded, so Stage and STAGE from two folders clash.
        for (size_t i = 0; i + 1 < request.inputs.size(); ++i)
            if (project::FoldCase(request.inputs[i].segment.strName) == project::FoldCase(input.segment.strName))
                return Fail(strFile, "its segment would be named '" + input.segment.strName + "', as is that of " +
                                         request.inputs[i].strImagePath +
                                         ": a segment's name is its file's base name; rename one file");
    }
    // Checked once all overlays are in. The segments are listed in the order of the inputs, so the
    // index the problem carries also finds the file to name.
    std::vector<project::Segment> segments;
    for (const project::SegmentInput& input : request.inputs)
        segments.push_back(input.segment);
    if (const auto problem = project::OverlayProblem(segments))
        return Fail(request.inputs[problem->first].strImagePath, problem->second);
    return std::nullopt;
}

// The segments of the project's manifest as a run of each would take them.
std::optional<int> SegmentsFromManifest(const CliOptions& given, const std::string& strDir,
                                        const project::Manifest& manifest, std::vector<project::SegmentInput>& inputs)
{
    // Used only to name the manifest in messages.
    const std::string strManifest = project::ProjectPath(strDir, project::kManifestName);
    for (const project::Segment& seg : manifest.segments) {
        CliOptions opts;
        opts.strImage = FromDir(seg.strFile, strDir);
        opts.nStart = seg.nStart;
        // A segment's end is exclusive while the option's is the last offset included. A segment
        // from 0x800 to 0x1800 at 0x80010000 gives the end 0x17FF and, on the next line, the base
        // 0x8000F800, which plus the start is the segment's address again.
        opts.nEnd = static_cast<uint32_t>(seg.nEnd - 1);
        opts.nBase = seg.nVram - seg.nStart;
        opts.bLittleEndian = seg.bLittleEndian;
        // Keeps the manifest's span in force for an executable, whose own span would otherwise be
        // used.
        opts.bSpanGiven = true;
        opts.bRaw = seg.format == gas::SegmentFormat::Raw;
        opts.strDef = project::ProjectPath(strDir, seg.strDef);
        // A segment the user added without a .def takes its image's, else the suggestion, as a first split does.
        std::error_code ecDef;
        // Only a .def marked as the default may be absent; any other missing one is refused by the
        // file check below.
        const bool bNewDef = seg.bDefDefault && !fs::exists(*opts.strDef, ecDef);
        // With no definition file set, the run falls back to the image's own default, and the job
        // then says which file that is.
        if (bNewDef)
            opts.strDef.reset();
        opts.bQuiet = given.bQuiet;
        // The symbol files and libraries name the main program: an overlay's names are its .def's.
        for (const std::string& s : seg.strOverlayOf.empty() ? manifest.symbolFiles : std::vector<std::string>())
            opts.symbolFiles.push_back(MapSymbolArgument(s, [&](const std::string& p) { return FromDir(p, strDir); }));
        for (const std::string& s : seg.strOverlayOf.empty() ? manifest.signatures : std::vector<std::string>())
            opts.signaturePaths.push_back(FromDir(s, strDir));
        // Pairs each path with the manifest line that gave it, so that a missing file is reported
        // where the user can correct it. The null entry stands for a .def that does not exist yet
        // and is skipped.
        const std::pair<const std::string*, int> files[] = {{&opts.strImage, seg.nFileLine},
                                                            {bNewDef ? nullptr : &*opts.strDef, seg.nDefLine}};
        for (const auto& [pPath, nLine] : files) {
            if (pPath == nullptr)
                continue;
            std::error_code ec;
            if (!fs::is_regular_file(*pPath, ec)) {
                std::fprintf(stderr, "vorentix-cli: %s:%d: segment '%s': %s: %s\n", SafeText(strManifest).c_str(),
                             nLine, seg.strName.c_str(), SafeText(*pPath).c_str(),
                             fs::exists(*pPath, ec) ? "not a regular file" : "no such file");
                return 1;
            }
        }
        // Prepared for its names and definition file; the segment itself goes into the input as
        // the manifest has it.
        GasRun run;
        if (const std::optional<int> nError = PrepareGasRun(opts, run))
            return nError;
        if (const std::optional<int> nError = LoadGasRunNames(run))
            return nError;
        project::SegmentInput& input = inputs.emplace_back();
        input.segment = seg;
        input.strImagePath = opts.strImage;
        // For a new .def this is the file the run settled on, outside the project's own copy,
        // which bDefInProject records.
        input.strDefPath = bNewDef ? run.job.strDef : *opts.strDef;
        input.bDefInProject = !bNewDef;
        input.names = std::move(run.job.names);
    }
    return std::nullopt;
}

} // namespace

// Fills one request in either of two ways, from DIR's manifest when IMAGE is absent or from the
// options when it is given, and hands it to SplitProject. Returns 0 on success, 2 for a usage
// error raised here and 1 for a file problem raised here; a status from the helpers is passed on
// as it is.
int RunSplit(const CliOptions& opts)
{
    const std::string strDir = *opts.strSplit;
    const project::DirState state = project::InspectDir(strDir);
    project::SplitRequest request;
    request.strDir = strDir;
    if (opts.strImage.empty()) {
        if (state != project::DirState::Project)
            return UsageError("--split " + strDir + " without IMAGE splits a project again, and " + strDir +
                              " holds no " + project::kManifestName);
        // The manifest already fixes these settings for each segment, so an option given beside it
        // is refused rather than silently dropped. -q is not among them, as it is handed on to
        // each segment's run.
        if (opts.bSpanGiven || opts.bLittleEndian || opts.strDef || opts.bNoDef || opts.bRaw ||
            !opts.symbolFiles.empty() || !opts.signaturePaths.empty() || !opts.overlays.empty())
            return UsageError("--split DIR without IMAGE takes its span, .def and names from DIR's " +
                              std::string(project::kManifestName) + ": edit it, or give IMAGE");
        if (!ReadManifestOrSay(strDir, request.manifest))
            return 1;
        request.bManifestFromProject = true;
        if (const std::optional<int> nError = SegmentsFromManifest(opts, strDir, request.manifest, request.inputs))
            return *nError;
    } else {
        // Refused before the analysis runs: nothing is written into a folder of something else.
        if (std::string strFile, strCause; !project::AcceptsSplit(strDir, strFile, strCause))
            return Fail(strFile, strCause);
        // Must come before AddOverlays, which takes the request's first input as the main program.
        if (const std::optional<int> nError = RequestFromOptions(opts, request))
            return *nError;
        if (!opts.overlays.empty())
            if (const std::optional<int> nError = AddOverlays(opts, request))
                return *nError;
    }
    std::vector<std::string> notes;
    std::string strFile, strCause;
    const bool bOk = project::SplitProject(request, notes, strFile, strCause);
    // Printed before the result is looked at, so that the notes gathered up to a failure are shown
    // ahead of its message.
    for (const std::string& strNote : notes)
        std::fprintf(stderr, "vorentix-cli: %s\n", SafeText(strNote, 1024).c_str());
    if (!bOk)
        return Fail(strFile, strCause);
    return 0;
}
