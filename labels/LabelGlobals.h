// Process-wide state of the one run that may exist at a time, as far as the label table needs it.
#pragma once

#include <cstdint>

class CLabelTable;

extern int g_nPass;             // 1 collects labels, 2 writes the listing
extern uint32_t g_nBaseAddress; // address of file offset 0
extern CLabelTable* g_pLabels;  // the run's label table (owned by the job)
