// What pass 1 gathers for the label table over one stretch of the walk.
#pragma once

#include "labels/PendingReferences.h"

#include <cstdint>
#include <string>
#include <vector>

struct NameNote {
    uint32_t nAddress;
    std::string strName;
};

// The references and names one stretch of pass 1 noted, in the order it
// noted them. A stretch walked on a thread of its own gathers into notes of
// its own; the job's worker then hands them to the table stretch after
// stretch, in the walk's order, so that the table sees the notes exactly as
// one thread walking the whole span would have made them.
struct CLabelNotes {
    std::vector<PendingReference> references;
    std::vector<NameNote> names;

    void Clear()
    {
        references.clear();
        names.clear();
    }
};
