// The assembler source writer run from files.
#include "gas/GasJob.h"

#include "analysis/Analysis.h"
#include "platform/FaultInjection.h"
#include "platform/InputFile.h"
#include "platform/LargeBlock.h"
#include "platform/TempFiles.h"
#include "regions/DefObserver.h"
#include "regions/DefParser.h"
#include "regions/RegionDefinitions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace gas {

namespace {

class CLabelCollector : public CDefObserver {
public:
    explicit CLabelCollector(std::vector<std::pair<uint32_t, std::string>>& names) : m_names(names) {}
    void LabelRead(const char*, uint32_t nAddress, const std::string& strName) override
    {
        if (!strName.empty())
            m_names.emplace_back(nAddress, strName);
    }

private:
    std::vector<std::pair<uint32_t, std::string>>& m_names;
};

ForcedRegion FromRegion(const Region& r)
{
    ForcedRegion f;
    f.nFirst = r.m_nFirst;
    f.nLast = r.m_nLast;
    switch (r.m_nKind) {
    case RegionKind::CODE: f.bCode = true; break;
    case RegionKind::STRING:
    case RegionKind::CHAR: f.kind = DataKind::String; break;
    case RegionKind::POINTER:
    case RegionKind::FTABLE: f.kind = DataKind::Pointers; break;
    case RegionKind::JMPTBL: f.kind = DataKind::Halves; break;
    case RegionKind::DATA:
    case RegionKind::STRUC:
    case RegionKind::TRAPTABLE: f.kind = DataKind::Words; break;
    }
    return f;
}

} // namespace

std::vector<ForcedRegion> PlanRegions(const std::vector<ForcedRegion>& inFileOrder, uint32_t a, uint64_t e)
{
    // Each region keeps only the bytes no earlier one took. The bytes taken
    // so far are kept as merged runs (first -> last), so that each region
    // walks only the runs it meets and leaves one in their place: a .def of
    // many thousands of regions stays linear.
    std::map<uint32_t, uint32_t> covered;
    std::vector<ForcedRegion> taken;
    for (ForcedRegion f : inFileOrder) {
        if (f.nLast < f.nFirst || f.nLast < a || f.nFirst >= e)
            continue;
        f.nFirst = std::max(f.nFirst, a);
        f.nLast = static_cast<uint32_t>(std::min<uint64_t>(f.nLast, e - 1));
        uint32_t nFirst = f.nFirst;
        uint32_t nLast = f.nLast;
        auto it = covered.upper_bound(f.nFirst);
        if (it != covered.begin() && std::prev(it)->second >= f.nFirst)
            --it;
        uint64_t nFrom = f.nFirst; // the first byte not yet placed
        while (it != covered.end() && it->first <= f.nLast) {
            if (it->first > nFrom) {
                ForcedRegion piece = f;
                piece.nFirst = static_cast<uint32_t>(nFrom);
                piece.nLast = it->first - 1;
                taken.push_back(piece);
            }
            nFrom = std::max<uint64_t>(nFrom, uint64_t{it->second} + 1);
            nFirst = std::min(nFirst, it->first);
            nLast = std::max(nLast, it->second);
            it = covered.erase(it);
        }
        if (nFrom <= f.nLast) {
            ForcedRegion piece = f;
            piece.nFirst = static_cast<uint32_t>(nFrom);
            taken.push_back(piece);
        }
        covered.emplace(nFirst, nLast);
    }
    std::sort(taken.begin(), taken.end(),
              [](const ForcedRegion& x, const ForcedRegion& y) { return x.nFirst < y.nFirst; });
    return taken;
}

Definitions ReadDefinitions(const std::string& strText, uint32_t a, uint64_t e)
{
    Definitions d;
    RegionDefinitions defs("");
    CLabelCollector collector(d.names);
    CDefParser parser(defs, nullptr, &collector);
    ForEachDefinitionLine(strText, [&parser](const std::string& strLine) { return parser.Line(strLine); });
    std::vector<ForcedRegion> inFileOrder;
    for (const Region* r = defs.m_pRegions; r != nullptr; r = r->m_pNext)
        inFileOrder.push_back(FromRegion(*r));
    d.regions = PlanRegions(inFileOrder, a, e);
    return d;
}

bool ReadGasImage(const GasJob& job, CLargeBlock& block, analysis::ImageView& image, std::string& strFile,
                  std::string& strCause)
{
    uint32_t nLength = 0;
    if (!ReadInputImage(job.strImage, block, nLength, strCause)) {
        strFile = job.strImage;
        return false;
    }
    if (nLength == 0 || job.nStart >= nLength) {
        strFile = job.strImage;
        strCause = "the span holds no byte of the image";
        return false;
    }
    image.pData = block.As<const uint8_t>();
    image.nLength = nLength;
    image.nStart = job.nStart;
    image.nEnd = std::min(job.nEnd, nLength - 1);
    image.nBase = job.nBase;
    image.bLittleEndian = job.bLittleEndian;
    image.nMainFirst = job.nMainFirst;
    image.nMainEnd = job.nMainEnd;
    const uint32_t a = job.nBase + image.nStart;
    if (uint64_t{a} + (image.nEnd - image.nStart) + 1 > 0x100000000ull) {
        strFile = job.strImage;
        strCause = "the span runs past address 0xFFFFFFFF, which no link can place";
        return false;
    }
    return true;
}

void AnalyseGasSpan(const GasJob& job, const std::string& strDefText, GasSpan& span)
{
    const analysis::ImageView& image = span.image;
    const uint32_t a = job.nBase + image.nStart;
    const uint64_t e64 = uint64_t{a} + (image.nEnd - image.nStart) + 1;
    Definitions& defs = span.defs;
    defs = ReadDefinitions(strDefText, a, e64);
    for (const auto& name : job.names)
        defs.names.push_back(name);

    // The .def's regions and every name the run knows steer the analysis;
    // where they are silent, it decides code and data.
    analysis::Hints hints;
    for (const ForcedRegion& region : defs.regions)
        hints.regions.push_back({region.nFirst, region.nLast, region.bCode});
    for (const auto& [nAddress, strName] : defs.names)
        hints.names.push_back({nAddress, strName});
    hints.noReturnOutside = job.mainNoReturn;
    hints.functionsOutside = job.mainFunctions;
    span.result = analysis::Analyse(image, hints);
}

bool LoadGasSpan(const GasJob& job, GasSpan& span, std::string& strFile, std::string& strCause)
{
    if (!ReadGasImage(job, span.imageBlock, span.image, strFile, strCause))
        return false;
    std::string strText;
    if (!job.strDef.empty() && !ReadInputText(job.strDef, strText, strCause)) {
        strFile = job.strDef;
        return false;
    }
    AnalyseGasSpan(job, strText, span);
    return true;
}

bool RunGasJob(const GasJob& job, std::string& strFile, std::string& strCause, WriteStats* pStats)
{
    if (std::optional<std::string> strOver = OutputOverwritesInput(
            job.strOutput, "the source", {{job.strImage, "the image"}, {job.strDef, "the definition file"}})) {
        strFile = job.strOutput;
        strCause = std::move(*strOver);
        return false;
    }
    GasSpan span;
    if (!LoadGasSpan(job, span, strFile, strCause))
        return false;
    const analysis::ImageView& image = span.image;
    const analysis::Result& result = span.result;
    const Definitions& defs = span.defs;

    // A regular file (or a new one) is written as a hidden temporary beside
    // the output (beside its target, through a link) and renamed over it once
    // complete, and removed if a signal ends the run; anything else (a
    // terminal, a pipe, /dev/null) is written where it is, never replaced.
    const std::string strFinal = ResolveFinalPath(job.strOutput);
    struct stat st {};
    const bool bReplace = ::stat(strFinal.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
    std::string strTemp;
    const int fd = bReplace ? CreateTemporaryBeside(strFinal, strTemp)
                            : ::open(strFinal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    std::FILE* pFile = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (pFile == nullptr) {
        strFile = job.strOutput;
        strCause = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        if (bReplace && fd >= 0)
            ::unlink(strTemp.c_str());
        return false;
    }
    const int nSlot = bReplace ? RegisterTemporary(strTemp) : -1;
    bool bWritten = false;
    try {
        bWritten = WriteGasSource(pFile, image, result, defs.names, defs.regions, pStats);
    } catch (...) {
        // Out of memory while writing: the front end reports it, and the
        // half-written temporary must not outlive the run.
        std::fclose(pFile);
        if (bReplace)
            ::unlink(strTemp.c_str());
        ForgetTemporary(nSlot);
        throw;
    }
    const int nWriteErrno = errno;
    const bool bClosed = fault_injection::Close(pFile) == 0;
    // Put in place as the listing is (see ReplaceByTemporary): a rename over
    // the old source would first have the file system write out the new one.
    const bool bOk =
        bWritten && bClosed &&
        (!bReplace || (!fault_injection::WriteFails() && ReplaceByTemporary(strTemp.c_str(), strFinal.c_str()) == 0));
    const int nErrno = bWritten ? errno : nWriteErrno;
    if (!bOk && bReplace)
        ::unlink(strTemp.c_str());
    ForgetTemporary(nSlot);
    if (!bOk) {
        strFile = job.strOutput;
        strCause = std::strerror(nErrno);
        return false;
    }
    return true;
}

} // namespace gas
