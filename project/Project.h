// A decompilation project written as a whole: every segment split, the manifest, the symbol lists, swapped in at once.
#pragma once

#include "project/Manifest.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace project {

// One segment to split: where its bytes are and what names and regions steer it.
struct SegmentInput {
    Segment segment;           // as the manifest records it (start, end clamped to the image by the split)
    std::string strImagePath;  // the image as this process opens it
    std::string strDefPath;    // the .def the run reads; empty: the suggestion is written as the segment's .def
    bool bDefInProject = true; // strDefPath is the project's own SEG.def (kept as the user left it)
    std::vector<std::pair<uint32_t, std::string>> names; // symbol files', executable's, libraries' names
};

struct SplitRequest {
    std::string strDir;
    Manifest manifest; // cc, cflags and options; the segments come from inputs
    std::vector<SegmentInput> inputs;
    // The manifest is the project's own, as the user left it: kept as written (comments,
    // order) unless the split changes a value in it.
    bool bManifestFromProject = false;
};

enum class DirState : uint8_t { Absent, Empty, Project, Foreign, NotFolder };

// What is at strDir: nothing, an empty folder, a project (it holds vorentix.yaml), a
// folder with other things in it, or something that is no folder.
DirState InspectDir(const std::string& strDir);

// Whether a split may write into strDir: a new folder, an empty one or a project that can
// be changed. False with strFile and the cause (a file, a folder of something else, read-only).
bool AcceptsSplit(const std::string& strDir, std::string& strFile, std::string& strCause);

// Splits every segment, then writes the project in a new folder beside strDir and swaps
// it in, so that at every instant strDir holds the old project or the new one whole: a
// failure leaves the old as it was. Files the user added to the project stay; a C file
// under src/ that the user changed is kept and only merged (see MergeUserSource).
// Warnings (the merge's notes) go to notes. False with the file and the cause.
bool SplitProject(const SplitRequest& request, std::vector<std::string>& notes, std::string& strFile,
                  std::string& strCause);

// One image to split as a run's fields give it (the command line's options, the dialog's fields).
struct ImageSplit {
    std::string strDir;
    std::string strImage;
    uint32_t nStart = 0;
    uint32_t nEnd = 0; // inclusive
    uint32_t nBase = 0;
    bool bLittleEndian = false;
    gas::SegmentFormat format = gas::SegmentFormat::Raw;
    std::string strDef;        // the user's .def; empty: none given
    std::string strDefaultDef; // the image's default .def, read when neither strDef nor the project has one
    bool bNoDef = false;       // the suggestion, though the project has a .def of the segment
    std::vector<std::pair<uint32_t, std::string>> names;
};

// The request of one segment named after the image: its .def the one given (copied in),
// else the project's own one (read as the user left it), else the image's default one
// (copied in), else the suggestion; the
// compiler and flags of the project's manifest when strDir is a project, else the
// defaults. False with the message ("FILE[:LINE]: cause") when the old manifest is bad.
bool RequestForImage(const ImageSplit& split, SplitRequest& request, std::string& strError);

// A path as the manifest records it: relative to strDir where both lie on one tree.
std::string RelativeToDir(const std::string& strPath, const std::string& strDir);

// Reads strDir's manifest. False with the message ("FILE[:LINE]: cause").
bool ReadProjectManifest(const std::string& strDir, Manifest& manifest, std::string& strError);

// The segment's .def path in the project, and its manifest path (relative to strDir when
// it is inside, as the manifest writes it).
std::string ProjectPath(const std::string& strDir, const std::string& strRelative);

} // namespace project
