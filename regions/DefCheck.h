// The definition file check: every line a run ignores or likely reads otherwise than meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DefFinding {
    int nLine;              // line of the file, from 1
    std::string strMessage; // one line, no file name
};

// The image and span of a run, for the checks that need them. Positions
// are file offsets; nEnd is cut to the image's last byte as a run cuts it.
struct DefCheckImage {
    uint32_t nBase;
    uint32_t nLength;
    uint32_t nStart;
    uint32_t nEnd;
};

// Reads strText exactly as a run reads a definition file and returns, in
// line order, what it ignored or read in a way its author likely did not
// mean. Touches no label table and no global of a run.
std::vector<DefFinding> CheckDefinitionText(const std::string& strText, const DefCheckImage* pImage = nullptr);
