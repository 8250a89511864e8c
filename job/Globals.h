// Process-wide state of the one run that may exist at a time.
#pragma once

#include <cstdint>
#include <string>

struct LabelNode;
class RegionDefinitions;

extern int g_nPass;                       // 1 collects labels, 2 writes the listing
extern uint32_t g_nBaseAddress;           // address of file offset 0
extern LabelNode* g_pLabels;              // the run's label table (owned by the job)
extern RegionDefinitions* g_pDefinitions; // the run's regions (owned by the job), or null
extern int32_t g_nLines;                  // code lines listed in the current pass
extern std::string g_strLabel;            // name found for the current table entry or pointer
