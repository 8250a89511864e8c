// --data-refs: the analysis's data references noted in the label table before pass 1.
#pragma once

#include "cli/Options.h"

class CDisassemblyJob;

// Notes every %lo and $gp access the analysis of the job's span finds as a
// reference to its data address, and names the addresses nothing names yet
// D_XXXXXXXX, so that the listing shows each data label's users.
void NoteDataReferences(const CDisassemblyJob& job, const CliOptions& opts, uint32_t nEnd);
