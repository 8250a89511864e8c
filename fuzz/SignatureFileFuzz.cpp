// Fuzzes the signature file reader with any bytes as the file, and the matcher with what it accepts.
#include "FuzzSupport.h"

#include "analysis/LibraryMatch.h"
#include "signatures/SignatureFile.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // The magic is given: the fuzzer need not find it to reach the counts.
    std::string strBytes(sig::kSignatureMagic, sizeof sig::kSignatureMagic);
    strBytes.append(reinterpret_cast<const char*>(pData), nSize);
    sig::SignatureSet set;
    set.AddLibrary("before"); // a file is merged into what a run read before it
    std::string strProblem;
    const auto* p = reinterpret_cast<const uint8_t*>(strBytes.data());
    if (!sig::ReadSignatureFile(p, strBytes.size(), set, strProblem)) {
        if (strProblem.empty() || set.Libraries().size() != 1 || !set.Empty())
            FuzzFailure("a refused file without a reason, or half read");
        return 0;
    }
    // An accepted file: written again and read again, the same signatures.
    const std::string strAgain = sig::WriteSignatureFile(set);
    sig::SignatureSet back;
    if (!sig::ReadSignatureFile(reinterpret_cast<const uint8_t*>(strAgain.data()), strAgain.size(), back, strProblem) ||
        back.Signatures().size() != set.Signatures().size())
        FuzzFailure("an accepted file does not survive writing");
    // Its bodies matched over its own bytes: references stay inside their bodies.
    analysis::ImageView view;
    view.pData = p;
    view.nLength = static_cast<uint32_t>(strBytes.size());
    view.nEnd = view.nLength - 1;
    view.nBase = 0x80010000;
    view.bLittleEndian = true;
    analysis::MatchLibraries(set, view, {});
    return 0;
}
