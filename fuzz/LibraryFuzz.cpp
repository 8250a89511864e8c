// Fuzzes the library reader (ar archives by hand, ELF objects through libelf) with any bytes as a library.
#include "FuzzSupport.h"

#include "analysis/LibraryMatch.h"
#include "loader/LibrarySignatures.h"
#include "signatures/SignatureFile.h"

#include <cstdio>
#include <cstring>

namespace {

// What every signature read promises the matcher: references inside their
// body, a Hi's Lo inside it too, masked bits zero in the stored words.
void CheckSet(const sig::SignatureSet& set)
{
    for (const sig::Signature& s : set.Signatures()) {
        if (s.nWords == 0 || s.nLibrary >= set.Libraries().size())
            FuzzFailure("an empty signature or one of no library");
        for (uint32_t i = 0; i < s.nWords; ++i)
            if ((set.Words(s)[i] & ~set.Masks(s)[i]) != 0)
                FuzzFailure("a masked bit kept in a word");
        for (uint32_t k = 0; k < s.nRefs; ++k) {
            const sig::Reference& r = set.Refs(s)[k];
            if (r.nOffset % 4 != 0 || r.nOffset / 4 >= s.nWords || r.nPairOffset / 4 >= s.nWords)
                FuzzFailure("a reference outside its body");
            if (r.nTarget != sig::kNoName && r.nTarget >= set.StringCount())
                FuzzFailure("a reference to no string");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    sig::SignatureSet set;
    std::vector<ArchiveMember> members;
    std::vector<std::string> problems;
    if (ReadArchiveMembers(pData, nSize, members, problems)) {
        set.AddLibrary("fuzz.a");
        for (const ArchiveMember& m : members) {
            if (m.pBytes < pData || m.pBytes + m.nBytes > pData + nSize)
                FuzzFailure("a member outside the archive");
            std::string strProblem;
            if (!ReadObjectSignatures(m.pBytes, m.nBytes, m.strName, set, strProblem) && strProblem.empty())
                FuzzFailure("a refused member without a reason");
        }
    } else {
        set.AddLibrary("fuzz.o");
        std::string strProblem;
        if (!ReadObjectSignatures(pData, nSize, "fuzz.o", set, strProblem) && strProblem.empty())
            FuzzFailure("a refused object without a reason");
    }
    CheckSet(set);

    // The signature file of what was read reads back to the same file.
    const std::string strFile = sig::WriteSignatureFile(set);
    sig::SignatureSet back;
    std::string strProblem;
    if (!sig::ReadSignatureFile(reinterpret_cast<const uint8_t*>(strFile.data()), strFile.size(), back, strProblem)) {
        std::fprintf(stderr, "%s\n", strProblem.c_str());
        FuzzFailure("a written signature file does not read back");
    }
    if (sig::WriteSignatureFile(back) != strFile)
        FuzzFailure("a signature file changes on reading back");

    // The signatures matched over the input itself, both byte orders: the
    // matcher reads nothing outside the span.
    for (const bool bLittle : {true, false}) {
        analysis::ImageView view;
        view.pData = pData;
        view.nLength = static_cast<uint32_t>(nSize);
        view.nEnd = nSize == 0 ? 0 : static_cast<uint32_t>(nSize - 1);
        view.nBase = 0x80010000;
        view.bLittleEndian = bLittle;
        analysis::MatchLibraries(set, view, {});
    }
    return 0;
}
