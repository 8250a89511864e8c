// Fuzzes the symbol file readers with any bytes as the file, and the exports with the names they read.
#include "FuzzSupport.h"

#include "analysis/Analysis.h"
#include "export/ElfWriter.h"
#include "export/RunNames.h"
#include "export/SymbolAddrsWriter.h"
#include "labels/SymbolFile.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A function that sets $gp, then a string: a few of each kind of name.
constexpr uint8_t kImage[] = {0x3C, 0x1C, 0x80, 0x01, 0x27, 0x9C, 0x7F, 0xF0, 0x03, 0xE0, 0x00, 0x08,
                              0x00, 0x00, 0x00, 0x00, 'h',  'e',  'l',  'l',  'o',  0,    0,    0};

bool Plain(const std::string& s)
{
    for (const char c : s)
        if (c == '=' || c == ';' || c == '/' || static_cast<unsigned char>(c) <= ' ')
            return false;
    return !s.empty();
}

} // namespace

// The first byte chooses the format (modulo 5: auto, splat, labels, nm,
// ghidra) and the base of the image (its upper bits); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    const auto format = static_cast<SymbolFormat>(pData[0] % 5);
    const std::string strText(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    std::vector<SymbolName> names;
    std::vector<SymbolProblem> problems;
    const int nLines = ReadSymbolText(strText, names, problems, format);
    int nTextLines = 0;
    for (const char c : strText)
        nTextLines += c == '\n' ? 1 : 0;
    if (nLines < 0 || nLines > nTextLines + 1)
        FuzzFailure("more symbol lines than lines");
    for (const SymbolProblem& p : problems)
        if (p.nLine < 1 || p.nLine > nTextLines + 1 || p.strMessage.empty())
            FuzzFailure("a problem without a line or a message");
    MostlyUnreadable(nLines, problems);

    // Every name, written as splat's line with its attributes, reads back as itself.
    for (const SymbolName& s : names) {
        if (s.strName.empty())
            FuzzFailure("an empty name");
        if (!Plain(s.strName) || (!s.strDataType.empty() && !Plain(s.strDataType)))
            continue;
        char sz[24];
        std::snprintf(sz, sizeof sz, " = 0x%08X;", s.nAddress);
        const std::string strAttributes = SplatAttributes(s);
        const std::string strLine = s.strName + sz + (strAttributes.empty() ? "" : " // " + strAttributes);
        std::vector<SymbolName> again;
        std::vector<SymbolProblem> none;
        ReadSymbolText(strLine, again, none, SymbolFormat::Splat);
        // A data object of no named type is written without one (splat has
        // no word for it): it reads back as a name the run's analysis types.
        const SymbolType expected = s.type == SymbolType::Data && s.strDataType.empty() ? SymbolType::Unknown : s.type;
        if (again.size() != 1 || again[0].nAddress != s.nAddress || again[0].strName != s.strName ||
            again[0].type != expected || again[0].nSize != s.nSize || again[0].strDataType != s.strDataType)
            FuzzFailure("a symbol written as splat's line reads back otherwise");
    }

    // The names through the exports: the ELF's string table and the symbol
    // file take whatever the reader let through.
    analysis::ImageView view;
    view.pData = kImage;
    view.nLength = sizeof kImage;
    view.nEnd = view.nLength - 1;
    view.nBase = 0x80010000u ^ (static_cast<uint32_t>(pData[0] & 0xF0) << 24);
    const analysis::Result result = analysis::Analyse(view, {});
    const exports::NamedImage image = exports::BuildNamedImage(view, result, names, {});
    for (const SymbolName& s : image.symbols)
        if (s.strName.empty() || s.strName.size() > exports::kLongestName + 32 || !Plain(s.strName))
            FuzzFailure("an exported name that no tool takes");
    const std::string strSymbols = exports::SymbolAddrsText(image);
    std::vector<SymbolName> read;
    std::vector<SymbolProblem> readProblems;
    ReadSymbolText(strSymbols, read, readProblems, SymbolFormat::Splat);
    if (read.size() != image.symbols.size() || !readProblems.empty())
        FuzzFailure("the symbol file written does not read back whole");
    const int fd = ::memfd_create("elf", MFD_CLOEXEC);
    if (fd >= 0) {
        std::string strCause;
        if (!exports::WriteElf(fd, image, strCause))
            FuzzFailure(("the ELF could not be written: " + strCause).c_str());
        ::close(fd);
    }
    return 0;
}
