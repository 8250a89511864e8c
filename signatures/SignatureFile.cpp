// Writing and reading the signature file; every count and index is checked against the file before it is used.
#include "signatures/SignatureFile.h"

#include <cstring>

namespace sig {

namespace {

// Turns a signature set into one block of bytes and back. The writer puts out counts, strings and
// flat arrays in a fixed order and ends with a hash of everything before it. The reader checks
// size and hash first, then walks the sections in that same order with a single cursor, building a
// separate set. Starts and masks are not in the file: the reader sums the counts for the former
// and derives the latter from the reference kinds. Only after the last check are the contents
// appended to the caller's set, with string ids and indexes translated. Any change to the order or
// width of a field must be made on both sides.
constexpr size_t kHeaderWords = 9; // version and seven counts after the magic, then the hash at the end
constexpr size_t kSignatureFields = 6;
constexpr size_t kReferenceFields = 4;

uint32_t Fnv1a(const uint8_t* p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// Shifts rather than copying memory, so the bytes come out low first on any host: 0x80010000
// becomes 00 00 01 80.
void Put(std::string& out, uint32_t n)
{
    const char b[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 24)};
    out.append(b, 4);
}

// Needs four readable bytes but no alignment, which matters because the strings can leave the
// later sections at an odd offset. The casts come before the shifts so that a high top byte is not
// shifted into the sign of an int.
uint32_t Get(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::string Count(const char* pszWhat, uint64_t n)
{
    return std::string(pszWhat) + " " + std::to_string(n);
}

} // namespace

bool LooksLikeSignatureFile(const uint8_t* pBytes, size_t nBytes)
{
    return nBytes >= sizeof kSignatureMagic && std::memcmp(pBytes, kSignatureMagic, sizeof kSignatureMagic) == 0;
}

std::string WriteSignatureFile(const SignatureSet& set)
{
    std::string out(kSignatureMagic, sizeof kSignatureMagic);
    size_t nStringBytes = 0;
    for (const std::string& s : set.m_strings)
        nStringBytes += s.size() + 1;
    // The order fixes the offsets the reader uses: version at byte 8, string count at 12, and so
    // on up to the alias count at 36.
    for (const uint64_t n : {uint64_t{kSignatureVersion}, uint64_t{set.m_strings.size()}, uint64_t{nStringBytes},
                             uint64_t{set.m_libraries.size()}, uint64_t{set.m_sigs.size()},
                             uint64_t{set.m_words.size()}, uint64_t{set.m_refs.size()}, uint64_t{set.m_aliases.size()}})
        Put(out, static_cast<uint32_t>(n));
    // The extra byte is the terminating zero that c_str guarantees; nStringBytes counts it too.
    for (const std::string& s : set.m_strings)
        out.append(s.c_str(), s.size() + 1);
    for (const uint32_t n : set.m_libraries)
        Put(out, n);
    for (const Signature& s : set.m_sigs)
        for (const uint32_t n : {s.nName, s.nLibrary, s.nMember, s.nWords, s.nRefs, s.nAliases})
            Put(out, n);
    for (const uint32_t n : set.m_words)
        Put(out, n);
    for (const Reference& r : set.m_refs) {
        // The kind takes the top byte, leaving 24 bits for the offset: a Hi (kind 1) at offset 8
        // is written as 0x01000008.
        Put(out, r.nOffset | static_cast<uint32_t>(r.kind) << 24);
        Put(out, static_cast<uint32_t>(r.nAddend));
        Put(out, r.nTarget);
        Put(out, r.nPairOffset);
    }
    for (const uint32_t n : set.m_aliases)
        Put(out, n);
    // The hash is computed before Put appends it, so it covers everything but itself.
    Put(out, Fnv1a(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
    return out;
}

// Reads into a set of its own and merges only a file that checked out whole.
class SignatureFileReader {
public:
    static bool Read(const uint8_t* p, size_t nBytes, SignatureSet& set, std::string& strProblem);
};

// Works in two stages: everything is checked and built in a local set, then merged. Each return of
// false comes before the first change to the caller's set.
bool SignatureFileReader::Read(const uint8_t* p, size_t nBytes, SignatureSet& set, std::string& strProblem)
{
    // Everything before the strings: 8 bytes of magic and 8 words, 40 bytes. The ninth header word
    // is the hash, which lies at the end of the file.
    const size_t nHead = sizeof kSignatureMagic + 4 * kHeaderWords - 4;
    if (!LooksLikeSignatureFile(p, nBytes)) {
        strProblem = "not a signature file (no VXSIGS magic)";
        return false;
    }
    if (nBytes < sizeof kSignatureMagic + 4) {
        strProblem = "the signature file is cut short in its header";
        return false;
    }
    // The version is judged before the rest of the header, so that a file of another version is
    // reported as such and its counts are not interpreted.
    const uint32_t nVersion = Get(p + 8);
    if (nVersion != kSignatureVersion) {
        strProblem = "a signature file of version " + std::to_string(nVersion) + "; this program reads version " +
                     std::to_string(kSignatureVersion);
        return false;
    }
    if (nBytes < nHead + 4) {
        strProblem = "the signature file is cut short in its header";
        return false;
    }
    const uint64_t nStrings = Get(p + 12), nStringBytes = Get(p + 16), nLibraries = Get(p + 20), nSigs = Get(p + 24),
                   nWords = Get(p + 28), nRefs = Get(p + 32), nAliases = Get(p + 36);
    // Summed in 64 bits, where 32-bit counts cannot overflow. One library, one signature of 2
    // words and 1 reference, no aliases and 8 string bytes need 40 + 8 + 4 * (1 + 6 + 2 + 4) + 4 =
    // 104 bytes. As the size must match exactly, the loops below stay inside the file and no count
    // can ask for more memory than the file's size warrants.
    const uint64_t nExpected =
        nHead + nStringBytes +
        4 * (nLibraries + nSigs * kSignatureFields + nWords + nRefs * kReferenceFields + nAliases) + 4;
    if (nBytes < nExpected) {
        strProblem = "the signature file is cut short: its counts need " + std::to_string(nExpected) +
                     " bytes, it holds " + std::to_string(nBytes);
        return false;
    }
    if (nBytes > nExpected) {
        strProblem = "the signature file has " + std::to_string(nBytes - nExpected) + " bytes behind its end";
        return false;
    }
    if (Get(p + nBytes - 4) != Fnv1a(p, nBytes - 4)) {
        strProblem = "the signature file is damaged (its check sum does not match its contents)";
        return false;
    }

    SignatureSet in;
    const uint8_t* q = p + nHead;
    const uint8_t* const pStringsEnd = q + nStringBytes;
    // A last string without its zero stops the loop early and leaves q short of the end, which the
    // test below reports.
    while (q < pStringsEnd) {
        const auto* pZero = static_cast<const uint8_t*>(std::memchr(q, 0, static_cast<size_t>(pStringsEnd - q)));
        if (pZero == nullptr)
            break;
        in.m_strings.emplace_back(reinterpret_cast<const char*>(q), static_cast<size_t>(pZero - q));
        q = pZero + 1;
    }
    if (q != pStringsEnd || in.m_strings.size() != nStrings) {
        strProblem = "the signature file's strings do not match their " + Count("count", nStrings);
        return false;
    }
    auto id = [&](uint32_t n, const char* pszWhat) {
        if (n < nStrings)
            return true;
        strProblem = std::string("the signature file's ") + pszWhat + " names string " + std::to_string(n) + " of " +
                     std::to_string(nStrings);
        return false;
    };
    for (uint64_t i = 0; i < nLibraries; ++i, q += 4) {
        if (!id(Get(q), "library"))
            return false;
        in.m_libraries.push_back(Get(q));
    }
    uint64_t nWordSum = 0, nRefSum = 0, nAliasSum = 0;
    for (uint64_t i = 0; i < nSigs; ++i, q += 4 * kSignatureFields) {
        Signature s;
        s.nName = Get(q);
        s.nLibrary = Get(q + 4);
        s.nMember = Get(q + 8);
        s.nWords = Get(q + 12);
        s.nRefs = Get(q + 16);
        s.nAliases = Get(q + 20);
        if (!id(s.nName, "signature") || !id(s.nMember, "signature's member"))
            return false;
        // 1 << 22 words are 1 << 24 bytes, so the offset of every word in the body fits the 24
        // bits a reference has for it.
        if (s.nLibrary >= nLibraries || s.nWords == 0 || s.nWords > (1u << 22)) {
            strProblem = "the signature file's signature " + std::to_string(i) + " has a bad library or size";
            return false;
        }
        // The running sums are the starts. A sum too large for 32 bits is cut here, but it then
        // also exceeds the file's count and is refused after the loop.
        s.nFirstWord = static_cast<uint32_t>(nWordSum);
        s.nFirstRef = static_cast<uint32_t>(nRefSum);
        s.nFirstAlias = static_cast<uint32_t>(nAliasSum);
        nWordSum += s.nWords;
        nRefSum += s.nRefs;
        nAliasSum += s.nAliases;
        in.m_sigs.push_back(s);
    }
    if (nWordSum != nWords || nRefSum != nRefs || nAliasSum != nAliases) {
        strProblem = "the signature file's signatures do not add up to its counts of words, references and aliases";
        return false;
    }
    in.m_words.resize(nWords);
    in.m_masks.assign(nWords, 0xFFFFFFFFu);
    for (uint64_t i = 0; i < nWords; ++i, q += 4)
        in.m_words[i] = Get(q);
    // References carry no owner in the file; they belong to the signatures in turn, nRefs each.
    // The sums checked above make this use up exactly the reference section.
    for (const Signature& s : in.m_sigs) {
        for (uint32_t i = 0; i < s.nRefs; ++i, q += 4 * kReferenceFields) {
            Reference r;
            const uint32_t nOffsetKind = Get(q);
            r.nOffset = nOffsetKind & 0xFFFFFFu;
            const uint32_t nKind = nOffsetKind >> 24;
            r.nAddend = static_cast<int32_t>(Get(q + 4));
            r.nTarget = Get(q + 8);
            r.nPairOffset = Get(q + 12);
            // The kind is tested as a number before it is cast to RefKind. The pair offset is
            // tested for every kind, not only for Hi.
            if (nKind >= kRefKinds || r.nOffset % 4 != 0 || r.nOffset / 4 >= s.nWords ||
                (r.nTarget != kNoName && r.nTarget >= nStrings) || r.nPairOffset % 4 != 0 ||
                r.nPairOffset / 4 >= s.nWords) {
                strProblem = "the signature file's reference " + std::to_string(in.m_refs.size()) + " of '" +
                             in.m_strings[s.nName] + "' lies outside its body or is of no known kind";
                return false;
            }
            r.kind = static_cast<RefKind>(nKind);
            in.m_masks[s.nFirstWord + r.nOffset / 4] &= ~FieldMask(r.kind);
            in.m_refs.push_back(r);
        }
    }
    for (uint64_t i = 0; i < nAliases; ++i, q += 4) {
        if (!id(Get(q), "alias"))
            return false;
        in.m_aliases.push_back(Get(q));
    }
    // Has to wait until all references have shaped the masks; it makes masked bits zero whatever
    // the file held there.
    for (size_t i = 0; i < in.m_words.size(); ++i)
        in.m_words[i] &= in.m_masks[i];

    // Merged through the set's own string ids: the file's are its own.
    std::vector<uint32_t> ids(in.m_strings.size());
    // The first change to the caller's set. ids maps a file's string id to the set's: if the
    // file's string 0 is already string 7 there, ids[0] is 7.
    for (size_t i = 0; i < in.m_strings.size(); ++i)
        ids[i] = set.Intern(in.m_strings[i]);
    const auto nLibraryBase = static_cast<uint32_t>(set.m_libraries.size());
    for (const uint32_t n : in.m_libraries)
        set.m_libraries.push_back(ids[n]);
    // Taken before the inserts, since these sizes are where the file's parts will begin. With 100
    // words already held, a signature starting at word 5 of the file starts at 105.
    const auto nWordBase = static_cast<uint32_t>(set.m_words.size());
    const auto nRefBase = static_cast<uint32_t>(set.m_refs.size());
    const auto nAliasBase = static_cast<uint32_t>(set.m_aliases.size());
    set.m_words.insert(set.m_words.end(), in.m_words.begin(), in.m_words.end());
    set.m_masks.insert(set.m_masks.end(), in.m_masks.begin(), in.m_masks.end());
    for (Reference r : in.m_refs) {
        if (r.nTarget != kNoName)
            r.nTarget = ids[r.nTarget];
        set.m_refs.push_back(r);
    }
    for (const uint32_t n : in.m_aliases)
        set.m_aliases.push_back(ids[n]);
    for (Signature s : in.m_sigs) {
        s.nName = ids[s.nName];
        s.nMember = ids[s.nMember];
        s.nLibrary += nLibraryBase;
        s.nFirstWord += nWordBase;
        s.nFirstRef += nRefBase;
        s.nFirstAlias += nAliasBase;
        set.m_sigs.push_back(s);
    }
    return true;
}

bool ReadSignatureFile(const uint8_t* pBytes, size_t nBytes, SignatureSet& set, std::string& strProblem)
{
    return SignatureFileReader::Read(pBytes, nBytes, set, strProblem);
}

} // namespace sig
