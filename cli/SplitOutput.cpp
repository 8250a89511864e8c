// --split on the command line: a run's options (or the project's manifest) turned into segments to split.
#include "cli/SplitOutput.h"

#include "cli/GasOutput.h"
#include "cli/SymbolFiles.h"
#include "loader/ExecutableImage.h"
#include "platform/InputFile.h"
#include "platform/SafeText.h"
#include "project/Project.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& strFile, const std::string& strCause)
{
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strFile).c_str(), SafeText(strCause, 1024).c_str());
    return 1;
}

// Paths in the manifest are relative to the project, so that the project and its images move together.
std::string RelativeToDir(const std::string& strPath, const std::string& strDir)
{
    std::error_code ec;
    const fs::path path = fs::weakly_canonical(fs::absolute(strPath), ec);
    const fs::path dir = fs::weakly_canonical(fs::absolute(strDir), ec);
    const fs::path rel = path.lexically_relative(dir);
    return ec || rel.empty() ? fs::absolute(strPath).lexically_normal().string() : rel.string();
}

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
    return strArgument.substr(0, strArgument.size() - strPath.size()) + fn(strPath);
}

std::string DefaultCflags(bool bLittleEndian)
{
    // The flags the console's compilers are known by: R3000, no PIC, no small data.
    return std::string("-march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -G0 -O2") +
           (bLittleEndian ? "" : " -EB");
}

bool ReadProjectManifest(const std::string& strDir, project::Manifest& manifest)
{
    const std::string strPath = project::ProjectPath(strDir, project::kManifestName);
    std::string strText, strCause;
    if (!ReadInputText(strPath, strText, strCause)) {
        Fail(strPath, strCause);
        return false;
    }
    std::string strError;
    if (!project::ReadManifest(strText, strPath, manifest, strError)) {
        std::fprintf(stderr, "vorentix-cli: %s\n", SafeText(strError, 1024).c_str());
        return false;
    }
    return true;
}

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
std::optional<int> SegmentFromOptions(const CliOptions& opts, const std::string& strDir, bool bProject,
                                      project::SegmentInput& input)
{
    GasRun run;
    if (const std::optional<int> nError = PrepareGasRun(opts, run))
        return nError;
    if (const std::optional<int> nError = LoadGasRunNames(run))
        return nError;
    project::Segment& seg = input.segment;
    seg.strName = project::SegmentNameFromFile(opts.strImage);
    seg.strFile = RelativeToDir(opts.strImage, strDir);
    seg.format = FormatOf(opts);
    seg.nStart = run.job.nStart;
    seg.nEnd = uint64_t{run.job.nEnd} + 1;
    seg.nVram = run.job.nBase + run.job.nStart;
    seg.bLittleEndian = run.job.bLittleEndian;
    seg.strDef = seg.strName + ".def";
    input.strImagePath = opts.strImage;
    input.names = std::move(run.job.names);
    // The user's .def is copied in; without one the project's own (edited since) is read,
    // else IMAGE's default one is copied, else the suggestion is written.
    const std::string strOwnDef = project::ProjectPath(strDir, seg.strDef);
    if (opts.bNoDef) {
        input.strDefPath.clear();
    } else if (!opts.strDef && bProject && fs::exists(strOwnDef)) {
        input.strDefPath = strOwnDef;
    } else {
        input.strDefPath = run.job.strDef;
        input.bDefInProject = false;
    }
    return std::nullopt;
}

// The segments of the project's manifest as a run of each would take them.
std::optional<int> SegmentsFromManifest(const CliOptions& given, const std::string& strDir,
                                        const project::Manifest& manifest, std::vector<project::SegmentInput>& inputs)
{
    const std::string strManifest = project::ProjectPath(strDir, project::kManifestName);
    for (const project::Segment& seg : manifest.segments) {
        CliOptions opts;
        opts.strImage = FromDir(seg.strFile, strDir);
        opts.nStart = seg.nStart;
        opts.nEnd = static_cast<uint32_t>(seg.nEnd - 1);
        opts.nBase = seg.nVram - seg.nStart;
        opts.bLittleEndian = seg.bLittleEndian;
        opts.bSpanGiven = true;
        opts.bRaw = seg.format == gas::SegmentFormat::Raw;
        opts.strDef = project::ProjectPath(strDir, seg.strDef);
        opts.bQuiet = given.bQuiet;
        for (const std::string& s : manifest.symbolFiles)
            opts.symbolFiles.push_back(MapSymbolArgument(s, [&](const std::string& p) { return FromDir(p, strDir); }));
        for (const std::string& s : manifest.signatures)
            opts.signaturePaths.push_back(FromDir(s, strDir));
        const std::pair<const std::string*, int> files[] = {{&opts.strImage, seg.nFileLine},
                                                            {&*opts.strDef, seg.nDefLine}};
        for (const auto& [pPath, nLine] : files) {
            std::error_code ec;
            if (!fs::is_regular_file(*pPath, ec)) {
                std::fprintf(stderr, "vorentix-cli: %s:%d: segment '%s': %s: %s\n", SafeText(strManifest).c_str(),
                             nLine, seg.strName.c_str(), SafeText(*pPath).c_str(),
                             fs::exists(*pPath, ec) ? "not a regular file" : "no such file");
                return 1;
            }
        }
        GasRun run;
        if (const std::optional<int> nError = PrepareGasRun(opts, run))
            return nError;
        if (const std::optional<int> nError = LoadGasRunNames(run))
            return nError;
        project::SegmentInput& input = inputs.emplace_back();
        input.segment = seg;
        input.strImagePath = opts.strImage;
        input.strDefPath = *opts.strDef;
        input.names = std::move(run.job.names);
    }
    return std::nullopt;
}

} // namespace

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
        if (opts.bSpanGiven || opts.bLittleEndian || opts.strDef || opts.bNoDef || opts.bRaw ||
            !opts.symbolFiles.empty() || !opts.signaturePaths.empty())
            return UsageError("--split DIR without IMAGE takes its span, .def and names from DIR's " +
                              std::string(project::kManifestName) + ": edit it, or give IMAGE");
        if (!ReadProjectManifest(strDir, request.manifest))
            return 1;
        if (const std::optional<int> nError = SegmentsFromManifest(opts, strDir, request.manifest, request.inputs))
            return *nError;
    } else {
        // Refused before the analysis runs: nothing is written into a folder of something else.
        if (state == project::DirState::Foreign || state == project::DirState::NotFolder) {
            std::string strFile, strCause;
            std::vector<std::string> notes;
            project::SplitProject(request, notes, strFile, strCause);
            return Fail(strFile, strCause);
        }
        const bool bProject = state == project::DirState::Project;
        project::Manifest old;
        if (bProject && !ReadProjectManifest(strDir, old))
            return 1;
        project::SegmentInput& input = request.inputs.emplace_back();
        if (const std::optional<int> nError = SegmentFromOptions(opts, strDir, bProject, input))
            return *nError;
        request.manifest.strCc = bProject ? old.strCc : "mipsel-linux-gnu-gcc";
        request.manifest.strCflags = bProject ? old.strCflags : DefaultCflags(input.segment.bLittleEndian);
        for (const std::string& s : opts.symbolFiles)
            request.manifest.symbolFiles.push_back(
                MapSymbolArgument(s, [&](const std::string& p) { return RelativeToDir(p, strDir); }));
        for (const std::string& s : opts.signaturePaths)
            request.manifest.signatures.push_back(RelativeToDir(s, strDir));
    }
    std::vector<std::string> notes;
    std::string strFile, strCause;
    const bool bOk = project::SplitProject(request, notes, strFile, strCause);
    for (const std::string& strNote : notes)
        std::fprintf(stderr, "vorentix-cli: %s\n", SafeText(strNote, 1024).c_str());
    if (!bOk)
        return Fail(strFile, strCause);
    return 0;
}
