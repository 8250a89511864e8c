// Register and geometry-command names: the one list of each, from which the decoder's tables are built.
#pragma once

namespace mips::names {

// General registers, by number.
// clang-format off
inline constexpr const char* kGpr[32] = {"$0", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3",
    "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7",
    "$s0", "$s1", "$s2", "$s3", "$s4", "$s5", "$s6", "$s7",
    "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra"};

// System coprocessor registers, register * 8 + select; null where the slot has no name.
inline constexpr const char* kCp0[256] = {
    "Index", "MVPControl", "MVPConf0", "MVPConf1", nullptr, nullptr, nullptr, nullptr,                    // 0
    "Random", "VPEControl", "VPEConf0", "VPEConf1", "YQMask", "VPESchedule", "VPEScheFBack", "VPEOpt",     // 1
    "EntryLo", "TCStatus", "TCBind", "TCRestart", "TCHalt", "TCContext", "TCSchedule", "TCScheFBack",       // 2
    "EntryLo1", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                            // 3
    "Context", "ContextConfig", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                     // 4
    "PageMask", "PageGrain", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                        // 5
    "Wired", "SRSConf0", "SRSConf1", "SRSConf2", "SRSConf3", "SRSConf4", nullptr, nullptr,                // 6
    "HWREna", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                              // 7
    "BadVAddr", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                            // 8
    "Count", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                               // 9
    "EntryHi", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                             // 10
    "Compare", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                             // 11
    "Status", "IntCtl", "SRSCtl", "SRSMap", nullptr, nullptr, nullptr, nullptr,                           // 12
    "Cause", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                               // 13
    "EPC", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                                 // 14
    "PRId", "EBase", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                                // 15
    "Config", "Config1", "Config2", "Config3", nullptr, nullptr, nullptr, nullptr,                        // 16
    "LLAddr", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                              // 17
    "WatchLo", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                             // 18
    "WatchHi", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                             // 19
    "cp0r20", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                              // 20
    "cp0r21", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                              // 21
    "cp0r22", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                              // 22
    "Debug", "TraceControl", "TraceControl2", "UserTraceData", "TraceBPC", nullptr, nullptr, nullptr,     // 23
    "DEPC", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                                // 24
    "PerfCnt", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                             // 25
    "ErrCtl", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                              // 26
    "CacheErr", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                            // 27
    "TagLo", "DataLo", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                              // 28
    "TagHi", "DataHi", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                              // 29
    "ErrorEPC", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                            // 30
    "DESAVE", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                              // 31
};

// Floating-point registers.
inline constexpr const char* kFpr[32] = {"cp1r0", "cp1r1", "cp1r2", "cp1r3", "cp1r4", "cp1r5", "cp1r6", "cp1r7",
    "cp1r8", "cp1r9", "cp1r10", "cp1r11", "cp1r12", "cp1r13", "cp1r14", "cp1r15",
    "cp1r16", "cp1r17", "cp1r18", "cp1r19", "cp1r20", "cp1r21", "cp1r22", "cp1r23",
    "cp1r24", "cp1r25", "cp1r26", "cp1r27", "cp1r28", "cp1r29", "cp1r30", "cp1r31"};

// Floating-point control registers.
inline constexpr const char* kFcr[32] = {"cp1cr0", "cp1cr1", "cp1cr2", "cp1cr3", "cp1cr4", "cp1cr5", "cp1cr6", "cp1cr7",
    "cp1cr8", "cp1cr9", "cp1cr10", "cp1cr11", "cp1cr12", "cp1cr13", "cp1cr14", "cp1cr15",
    "cp1cr16", "cp1cr17", "cp1cr18", "cp1cr19", "cp1cr20", "cp1cr21", "cp1cr22", "cp1cr23",
    "cp1cr24", "cp1cr25", "cp1cr26", "cp1cr27", "cp1cr28", "cp1cr29", "cp1cr30", "cp1cr31"};

// Geometry coprocessor data registers.
inline constexpr const char* kCop2Data[32] = {"vxy0", "vz0", "vxy1", "vz1", "vxy2", "vz2", "rgb", "otz",
    "ir0", "ir1", "ir2", "ir3", "sxy0", "sxy1", "sxy2", "sxyp",
    "sz0", "sz1", "sz2", "sz3", "rgb0", "rgb1", "rgb2", "cp2cr23",
    "mac0", "mac1", "mac2", "mac3", "irgb", "orgb", "lzcs", "lzcr"};

// Geometry coprocessor control registers.
inline constexpr const char* kCop2Control[32] = {"r11r12", "r13r21", "r22r23", "r31r32", "r33", "trx", "try", "trz",
    "l11l12", "l13l21", "l22l23", "l31l32", "l33", "rbk", "gbk", "bbk",
    "lr1lr2", "lr3lg1", "lg2lg3", "lb1lb2", "lb3", "rfc", "gfc", "bfc",
    "ofx", "ofy", "h", "dqa", "dqb", "zsf3", "zsf4", "flag"};

// Geometry command fields: the sf suffix, matrix, vector, translation and limit names.
inline constexpr const char* kSf[2] = {"  ", "12"};
// The position in the array is the number PutName looks up, so reordering the entries changes the
// operand printed. NameTable measures each name while compiling. All four are 6 characters long,
// so PutName settles on one copy with no branch: 4 bytes at offset 0 and 4 at offset 2, sharing
// bytes 2 and 3. SlotWidth gives 6 for Slot::Mx by hand and has to grow with any longer name.
inline constexpr const char* kMx[4] = {"multrm", "multlm", "multcm", "nomult"};
// The fourth entry breaks the numbering of the first three, so the text can't be computed from the
// index and has to be looked up. Each entry must be a real string: NameTable takes null for an
// unnamed cp0 register, so a null at index 3 would come out as "$0,3", from 3 / 8 = 0 and 3 % 8 =
// 3. At 2 characters each, the names match SlotWidth for Slot::V.
inline constexpr const char* kV[4] = {"v0", "v1", "v2", "ir"};
// The last entry is a word like the others, not null or empty, so index 3 still prints an operand.
// Every name has 5 characters, which PutName copies as 4 bytes at offset 0 and 4 at offset 1,
// ending exactly at the fifth. A name may have at most 15 characters, the size of Name::text; a
// sixteenth would be written outside the array during constant evaluation, which stops the build.
inline constexpr const char* kCv[4] = {"addtr", "addbk", "addfc", "noadd"};
// The two lengths differ, 7 and 5, so the text after this slot has no fixed column; PutName
// returns the position just past the name it wrote. Both lengths lie between 4 and 7, so the copy
// still needs no branch: the second 4-byte move starts at offset 3 for "nolimit" and at 1 for
// "limit". A name under 4 or over 7 characters would bring in a run-time test of the length.
// SlotWidth holds the longer length, 7.
inline constexpr const char* kLm[2] = {"nolimit", "limit"};
// clang-format on

} // namespace mips::names
