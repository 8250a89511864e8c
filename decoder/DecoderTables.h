// Decoder name tables, the byte-order indices and the hexadecimal scan format.
#pragma once

#include <cstdint>

struct DecoderTables {
    char scanFormat[4];  // "%x": how the dialog reads its hexadecimal fields
    int8_t byteOrder[4]; // image byte k of the word sits at position + byteOrder[k]
    const char* gprNames[32];
    const char* cp0Names[256]; // register * 8 + select; null where the slot has no name
    const char* fprNames[32];
    const char* fcrNames[32];
    const char* cop2DataNames[32];
    const char* cop2ControlNames[32];
    const char* sfSuffixes[2];
    const char* mxNames[4];
    const char* vNames[4];
    const char* cvNames[4];
    const char* lmNames[2];
};

extern DecoderTables g_decoderTables;

// Sets the byte-order indices for the next job: little-endian images store the
// least significant byte first.
void SetByteOrder(bool bLittleEndian);
