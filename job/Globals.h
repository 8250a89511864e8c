// Process-wide state of the one run that may exist at a time. Each global is
// defined in the lowest layer that reads it; the job sees all of them.
#pragma once

#include "decoder/DecoderTables.h"
#include "decoder/RunView.h"
#include "regions/RegionGlobals.h"

#include <cstdint>
#include <cstring>

extern int32_t g_nLines; // code lines listed in the current pass

// The byte order the front end set for the next job (SetByteOrder). A job
// takes it into its run when it is made: below the job nothing reads the
// tables' indices, so another run's order cannot reach its words.
inline mips::ByteOrder JobByteOrder()
{
    mips::ByteOrder order;
    std::memcpy(order.index, g_decoderTables.byteOrder, sizeof order.index);
    return order;
}
