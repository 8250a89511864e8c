// Fuzzes the analysis: any image, span, base and byte order; the suggested
// definition file must read back with no finding of the file check.
#include "FuzzSupport.h"

#include "gas/SuggestDef.h"
#include "regions/DefCheck.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CInputReader in(pData, nSize);
    gas::SuggestRequest request;
    analysis::ImageView& view = request.view;
    view.nBase = in.U32();
    view.nStart = in.U16();
    view.nEnd = in.U32();
    const uint8_t nFlags = in.U8();
    view.bLittleEndian = (nFlags & 1) != 0;
    view.bHasEntry = (nFlags & 2) != 0;
    view.nEntry = view.nBase + in.U16();
    view.bHasGp = (nFlags & 4) != 0;
    view.nGp = in.U32();
    if ((nFlags & 8) != 0) // a user's regions to keep
        request.strDefText = "CODE " + std::to_string(view.nBase) + " " + std::to_string(view.nBase + 64) +
                             "\nDATA 80000010 80000020\nLABEL\n" + std::to_string(view.nBase + 8) + " kept\n";
    size_t nImage = 0;
    view.pData = in.Rest(nImage);
    view.nLength = static_cast<uint32_t>(nImage);
    if (view.nLength == 0)
        view.pData = nullptr;
    const std::string strDef = gas::SuggestDefinitions(request);
    const DefCheckImage image{view.nBase, view.nLength, view.nStart, view.nEnd};
    // The kept lines are the harness's own and may well draw findings; what
    // the suggestion adds must not.
    if (request.strDefText.empty() && !CheckDefinitionText(strDef, &image).empty())
        FuzzFailure("the suggestion draws a finding of the file check");
    return 0;
}
