// --data-refs: the analysis's data references noted in the label table before pass 1.
#pragma once

#include "cli/Options.h"

#include <memory>

class CDisassemblyJob;
class CDataRefTargets;

// Notes every %lo and $gp access the analysis of the job's span finds as a
// reference to its data address, and names the addresses nothing names yet
// D_XXXXXXXX, so that the listing shows each data label's users. Returns the
// instructions that complete an address, for their code lines to name it.
std::unique_ptr<CDataRefTargets> NoteDataReferences(const CDisassemblyJob& job, const CliOptions& opts, uint32_t nEnd);
