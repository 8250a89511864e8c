// Definitions of the run's process-wide state.
#include "job/Globals.h"

int g_nPass = 1;
uint32_t g_nBaseAddress = 0;
LabelNode* g_pLabels = nullptr;
RegionDefinitions* g_pDefinitions = nullptr;
int32_t g_nLines = 0;
std::string g_strLabel;
