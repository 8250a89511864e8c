// Definitions of the run's state that the label table reads.
#include "labels/LabelGlobals.h"

int g_nPass = 1;
uint32_t g_nBaseAddress = 0;
CLabelTable* g_pLabels = nullptr;
