// The project's manifest (vorentix.yaml): its segments, the compiler the user builds C with, the run's options.
#pragma once

#include "gas/SplitWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace project {

// What a later split needs to take a segment's bytes again; paths as the manifest writes
// them (relative to the project's folder, or absolute).
struct Segment {
    std::string strName;
    std::string strFile;
    gas::SegmentFormat format = gas::SegmentFormat::Raw;
    uint32_t nStart = 0; // file offset of the first byte
    uint64_t nEnd = 0;   // file offset one past the last byte
    uint32_t nVram = 0;  // address of the first byte
    bool bLittleEndian = false;
    std::string strDef; // the segment's .def
    int nLine = 0;      // where the segment begins in the manifest (1-based; 0: not read from one)
    int nFileLine = 0;  // the lines of `file:` and `def:`, for messages about them
    int nDefLine = 0;
    bool bDefDefault = false; // no `def:`: NAME.def, which a segment added by hand may not have yet
    // An overlay: the segment (its main program) that stays loaded while this one is loaded
    // into a range behind or before it, which the overlays of one main share; "" for none.
    std::string strOverlayOf;
    int nOverlayLine = 0;
};

struct Manifest {
    std::string strCc;
    std::string strCflags;
    std::vector<std::string> symbolFiles; // --symbols arguments, in order
    std::vector<std::string> signatures;  // --signatures paths, in order
    std::vector<Segment> segments;
};

constexpr char kManifestName[] = "vorentix.yaml";

// Parses the manifest's text. False with "FILE:LINE: message" (strFileName as given) for
// text that is no YAML, unknown keys, values of the wrong type or out of range, segments
// whose names collide or whose bytes overlap in one file or run past address FFFFFFFF.
bool ReadManifest(const std::string& strText, const std::string& strFileName, Manifest& manifest,
                  std::string& strError);

// Why the segments' overlays cannot be split as given: the index of the segment it is
// about and the cause; nullopt when they can. An overlay is of a segment that is no
// overlay itself, loads at a multiple of 4 and lies outside its main program's span.
std::optional<std::pair<size_t, std::string>> OverlayProblem(const std::vector<Segment>& segments);

// Whether two manifests say the same (the lines they were read from aside).
bool SameValues(const Manifest& a, const Manifest& b);

// The manifest's text, which ReadManifest reads back to the same value.
std::string WriteManifest(const Manifest& manifest);

// Why strName cannot name a segment (its files, sections and symbols are named after it),
// or "" when it can.
std::string SegmentNameProblem(const std::string& strName);

// A segment's name made from an image's file name: its base name without the extension,
// with what SegmentNameProblem refuses replaced.
std::string SegmentNameFromFile(const std::string& strPath);

} // namespace project
