// Naming a span's library functions from signatures: bodies that match word for word, and what their relocations
// say about the functions they call and the data they use.
#pragma once

#include "analysis/AnalysisResult.h"
#include "analysis/EmbeddedExe.h"
#include "signatures/Signature.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace analysis {

struct LibraryName {
    uint32_t nAddress = 0;
    std::string strName;
    bool bBody = false;    // its body matched a signature (else a matched function's relocation names it)
    uint32_t nLibrary = 0; // bBody: the signature's library
};

struct LibraryMatchReport {
    std::vector<uint32_t> bodiesPerLibrary; // functions named by their bodies, per library of the set
    uint32_t nFunctionsByReference = 0;     // called by a named function, its body not matched
    uint32_t nDataByReference = 0;          // data (and code addresses) its users' relocations name
    struct Ambiguous {
        uint32_t nAddress = 0;
        std::vector<std::string> names; // every name whose body matches there
    };
    std::vector<Ambiguous> ambiguous; // bodies left unnamed: several names fit and nothing tells them apart
    uint32_t nConflicts = 0;          // addresses two references named differently: left unnamed
    bool bHasGp = false;              // $gp as the header gave it or a matched function set it
    uint32_t nGp = 0;
};

// What the user already named: those addresses keep their names, and those
// names are not given to another address.
struct UserNames {
    std::unordered_set<uint32_t> addresses;
    std::unordered_set<std::string> names;
};

// What the matching learns from the span alone, before it has the
// libraries: a run works it out while its libraries are still being read.
struct SpanFacts {
    ImageView view;
    std::vector<EmbeddedExecutable> embedded; // other programs carried in the span's data
};
SpanFacts StudySpan(const ImageView& view);

// Looks for every signature of at least four words at each word of the
// span, names a body whose name is unique there (or that its callers or its
// own references tell apart from the others), then what the named bodies'
// relocations refer to, shorter bodies included where such a reference
// names them. Returns the names in address order, none for a user's address.
std::vector<LibraryName> MatchLibraries(const sig::SignatureSet& set, const ImageView& view, const UserNames& user,
                                        LibraryMatchReport* pReport = nullptr);
// The same with the span studied beforehand (facts stays until the names
// are returned, and until *pMemory is let go of). The matching's working
// memory goes to *pMemory when given, for the caller to free where that
// costs nothing: a large image's candidates take milliseconds to free.
using MatchMemory = std::shared_ptr<void>;
std::vector<LibraryName> MatchLibraries(const sig::SignatureSet& set, const SpanFacts& facts, const UserNames& user,
                                        LibraryMatchReport* pReport = nullptr, MatchMemory* pMemory = nullptr);

} // namespace analysis
