// The analysis's view of a buffer the test holds: every byte in the span.
#pragma once

#include "analysis/AnalysisResult.h"

#include <cstdint>

// bytes is a std::string or a std::vector<uint8_t>; it must outlive the view.
// A caller that wants a narrower span sets nStart and nEnd after.
template <class Bytes>
analysis::ImageView WholeImage(const Bytes& bytes, uint32_t nBase, bool bLittleEndian)
{
    analysis::ImageView view;
    view.pData = reinterpret_cast<const uint8_t*>(bytes.data());
    view.nLength = static_cast<uint32_t>(bytes.size());
    view.nEnd = view.nLength == 0 ? 0 : view.nLength - 1;
    view.nBase = nBase;
    view.bLittleEndian = bLittleEndian;
    return view;
}
