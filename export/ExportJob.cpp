// The export writers run from files.
#include "export/ExportJob.h"

#include "analysis/Analysis.h"
#include "export/ElfWriter.h"
#include "export/RunNames.h"
#include "export/SymbolAddrsWriter.h"
#include "gas/GasJob.h"
#include "platform/InputFile.h"
#include "platform/LargeBlock.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exports {

namespace {

// libelf lays the file out by seeking and sizing it: anything but a regular
// file (a pipe, a terminal, a device) gets it made in memory first, then
// copied out in order.
int WriteElfTo(int fd, const NamedImage& named, std::string& strCause)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        errno = 0;
        if (WriteElf(fd, named, strCause))
            return 0;
        return errno != 0 ? errno : EIO;
    }
    const int mem = ::memfd_create("vorentix-elf", MFD_CLOEXEC);
    if (mem < 0)
        return errno;
    int nErrno = 0;
    if (!WriteElf(mem, named, strCause)) {
        nErrno = EIO;
    } else {
        const off_t nSize = ::lseek(mem, 0, SEEK_END);
        std::string strBytes(static_cast<size_t>(std::max<off_t>(nSize, 0)), '\0');
        if (nSize < 0 || ::pread(mem, strBytes.data(), strBytes.size(), 0) != nSize)
            nErrno = errno != 0 ? errno : EIO;
        else
            nErrno = WriteAllBytes(fd, strBytes.data(), strBytes.size());
    }
    ::close(mem);
    return nErrno;
}

} // namespace

bool RunExportJob(const ExportJob& job, std::string& strFile, std::string& strCause)
{
    std::error_code ec;
    for (const ExportOutput& output : job.outputs) {
        std::vector<std::string> inputs = job.inputs;
        inputs.push_back(job.strImage);
        inputs.push_back(job.strDef);
        for (const std::string& strInput : inputs)
            if (!strInput.empty() && std::filesystem::equivalent(strInput, output.strPath, ec)) {
                strFile = output.strPath;
                strCause = "the export would overwrite its own input " + strInput;
                return false;
            }
    }
    CLargeBlock imageBlock;
    uint32_t nLength = 0;
    if (!ReadInputImage(job.strImage, imageBlock, nLength, strCause)) {
        strFile = job.strImage;
        return false;
    }
    if (nLength == 0 || job.nStart >= nLength) {
        strFile = job.strImage;
        strCause = "the span holds no byte of the image";
        return false;
    }
    analysis::ImageView image;
    image.pData = imageBlock.As<const uint8_t>();
    image.nLength = nLength;
    image.nStart = job.nStart;
    image.nEnd = std::min(job.nEnd, nLength - 1);
    image.nBase = job.nBase;
    image.bLittleEndian = job.bLittleEndian;
    image.bHasEntry = job.entry.has_value();
    image.nEntry = job.entry.value_or(0);
    image.bHasGp = job.gp.has_value();
    image.nGp = job.gp.value_or(0);
    const uint32_t a = job.nBase + image.nStart;
    const uint64_t e64 = uint64_t{a} + (image.nEnd - image.nStart) + 1;
    if (e64 > 0x100000000ull) {
        strFile = job.strImage;
        strCause = "the span runs past address 0xFFFFFFFF into 0, which one ELF32 file cannot place in order; "
                   "end it at the wrap with -e";
        return false;
    }
    gas::Definitions defs;
    if (!job.strDef.empty()) {
        std::string strText;
        if (!ReadInputText(job.strDef, strText, strCause)) {
            strFile = job.strDef;
            return false;
        }
        defs = gas::ReadDefinitions(strText, a, static_cast<uint32_t>(e64));
    }
    // The .def's names first, then the symbol files' and the executable's:
    // the first name of an address wins, as in every run.
    std::vector<SymbolName> names;
    names.reserve(defs.names.size() + job.names.size());
    for (auto& [nAddress, strName] : defs.names) {
        SymbolName s;
        s.nAddress = nAddress;
        s.strName = std::move(strName);
        names.push_back(std::move(s));
    }
    names.insert(names.end(), job.names.begin(), job.names.end());

    // The regions and the names steer the analysis; so do the functions the
    // user declared, but only those it does not find by itself: a start it
    // is told of is followed first, and may cut the functions around it
    // otherwise than the analysis would, so that a symbol file written from
    // a run and read back would describe another run.
    analysis::Hints hints;
    for (const gas::ForcedRegion& region : defs.regions)
        hints.regions.push_back({region.nFirst, region.nLast, region.bCode});
    for (const SymbolName& s : names)
        hints.names.push_back({s.nAddress, s.strName});
    analysis::Result result = analysis::Analyse(image, hints);
    bool bMissed = false;
    for (const SymbolName& s : names) {
        const auto it = std::lower_bound(result.functions.begin(), result.functions.end(), s.nAddress,
                                         [](const analysis::Function& f, uint32_t x) { return f.nStart < x; });
        if (s.type == SymbolType::Function && (it == result.functions.end() || it->nStart != s.nAddress)) {
            hints.regions.push_back({s.nAddress, s.nAddress, true});
            bMissed = true;
        }
    }
    if (bMissed)
        result = analysis::Analyse(image, hints);
    const NamedImage named = BuildNamedImage(image, result, names, defs.regions);

    for (const ExportOutput& output : job.outputs) {
        const bool bOk =
            output.format == ExportFormat::Elf
                ? WriteThroughTemporary(
                      output.strPath, [&named](int fd, std::string& strWhy) { return WriteElfTo(fd, named, strWhy); },
                      strCause)
                : WriteThroughTemporary(
                      output.strPath,
                      [&named](int fd, std::string&) {
                          const std::string strText = SymbolAddrsText(named);
                          return WriteAllBytes(fd, strText.data(), strText.size());
                      },
                      strCause);
        if (!bOk) {
            strFile = output.strPath;
            return false;
        }
    }
    return true;
}

} // namespace exports
