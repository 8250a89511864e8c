// The assembler source's driver: the span walked in parts on the threads, each part's text
// made by the writer and put into the file at its place.
#include "gas/GasWriter.h"

#include "gas/SourceWalk.h"
#include "platform/FaultInjection.h"
#include "platform/ListingFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace gas {

namespace {

// Where the data behind the span's last instruction ends, or its end where
// an instruction ends it. Looked for from the end backwards in growing
// steps: the data behind the code is mostly a small part of the span.
uint64_t CodeEnd(const Walk& walk)
{
    for (uint64_t nBack = uint64_t{1} << 16;; nBack *= 4) {
        const uint64_t nFrom =
            walk.e - walk.a <= nBack ? walk.a : std::max<uint64_t>(walk.a, (walk.e - nBack) & ~uint64_t{15});
        std::optional<uint64_t> codeEnd;
        walk.ForEachItem(
            [&codeEnd](uint32_t x, bool bCode, DataKind, uint32_t n) {
                if (bCode)
                    codeEnd = uint64_t{x} + n;
            },
            static_cast<uint32_t>(nFrom), walk.e);
        if (codeEnd)
            return *codeEnd;
        if (nFrom == walk.a)
            return walk.a;
    }
}

// The first 16-byte boundary behind the last instruction that lies inside
// no string or region of the .def: .rodata may begin there without cutting
// an item's lines (the span's end or beyond where there is none).
uint64_t ReadOnlyStart(const Walk& walk)
{
    uint64_t x = (CodeEnd(walk) + 15) & ~uint64_t{15};
    uint32_t nItem = 0;
    uint64_t nEnd = 0;
    DataKind kind = DataKind::Bytes;
    while (x < walk.e && walk.DataItemAround(static_cast<uint32_t>(x), nItem, nEnd, kind))
        x = (nEnd + 15) & ~uint64_t{15};
    return x;
}

} // namespace

bool WriteGasSource(std::FILE* pFile, const analysis::ImageView& image, const analysis::Result& result,
                    const std::vector<std::pair<uint32_t, std::string>>& userNames,
                    const std::vector<ForcedRegion>& regions, WriteStats* pStats)
{
    SourceModel model(image, result, regions);
    BuildSourceModel(model, userNames);
    const Walk& walk = model.walk;
    const CSymbols& symbols = model.symbols;
    const std::vector<Object>& objects = model.objects;
    const analysis::LargeList<analysis::DataRef>& refs = model.refs;
    const std::vector<uint32_t>& globals = model.globals;
    const uint32_t a = walk.a;
    const uint64_t e = walk.e;

    const Layout& layout = model.layout;
    const CGasWriter::Ends ends = CGasWriter::FunctionEnds(layout, symbols);
    const uint64_t nReadOnly = ReadOnlyStart(walk);
    CGasWriter cutter(nullptr, layout, symbols, refs, objects, &ends);
    cutter.SetReadOnlyFrom(nReadOnly);
    // A pair can straddle sections only where one of them lies in the few
    // words before the first 16-byte boundary or behind the last: only
    // their addresses are looked at.
    const std::vector<uint32_t> loneHis = LoneHis(
        refs, [&cutter](uint32_t x) { return static_cast<uint32_t>(cutter.SectionNumber(x)); },
        [&cutter](uint32_t x) { return cutter.SectionNumber(x) != 1; });
    CGasWriter frame(nullptr, layout, symbols, refs, objects, &ends);
    frame.SetReadOnlyFrom(nReadOnly);
    frame.SetJumpGlobals(&globals);
    frame.Begin();
    if (fault_injection::Write(frame.Text().data(), frame.Text().size(), pFile) != frame.Text().size())
        return false;
    frame.Text().clear();
    frame.Trailer();
    std::atomic<uint64_t> nInstructions{0}, nFallbacks{0}, nDataBytes{0}, nTextBytes{0};
    // The text is made in smaller parts than the names are found in: a part
    // of about 200 KB is still in the cache when it is copied into the file,
    // and holds the file's lock briefly enough that the other thread does
    // not spin for it (parts of 3 MB took twice the time to write). They are
    // cut where the text shows no sign of it, so that the text is the same
    // whatever the parts' size.
    const CParts pieces(a, e, kTextPart, [&](uint32_t x) {
        uint32_t nItem = 0;
        uint64_t nEnd = 0;
        DataKind kind = DataKind::Bytes;
        return walk.DataItemAround(x, nItem, nEnd, kind) ? cutter.LineStartFrom(x, nItem, nEnd, kind) : uint64_t{x};
    });
    // Part i's text, made into the buffer given: one that was written out
    // already keeps its capacity, so that no part grows a new one page by page.
    auto make = [&](size_t i, CText& text) {
        CGasWriter writer(nullptr, layout, symbols, refs, objects, &ends);
        writer.SetReadOnlyFrom(nReadOnly);
        writer.SetJumpGlobals(&globals);
        writer.SetLoneHis(&loneHis);
        writer.Text().swap(text);
        writer.Text().clear();
        writer.StartAt(pieces.From(i));
        uint64_t nData = 0;
        walk.ForEachItem(
            [&](uint32_t x, bool bCode, DataKind kind, uint32_t n) {
                if (bCode) {
                    writer.Code(x, walk.Word(x));
                } else {
                    writer.Data(x, kind, walk.Bytes(x), n);
                    nData += n;
                }
            },
            pieces.From(i), pieces.To(i));
        writer.EndAt(pieces.To(i));
        text.swap(writer.Text());
        nTextBytes += text.size();
        nInstructions += writer.InstructionCount();
        nFallbacks += writer.FallbackCount();
        nDataBytes += nData;
    };
    // A file is written at its places by the threads that make the parts; a
    // pipe or a terminal, which has no places, in order by this thread.
    const int fd = ::fileno(pFile);
    bool bOk = fault_injection::Flush(pFile) == 0;
    const off_t nHeaderEnd = ::lseek(fd, 0, SEEK_CUR);
    if (bOk && nHeaderEnd >= 0) {
        const int nErrno =
            pieces.InPlace(static_cast<uint64_t>(nHeaderEnd), make, [fd](const CText& text, uint64_t nAt) {
                return WriteWholeAt(fd, text.data(), text.size(), nAt);
            });
        // The stream's own position stays behind the header: nothing more
        // is written through it, and a close only flushes what it holds.
        const int nTrailerErrno = nErrno != 0 ? nErrno
                                              : WriteWholeAt(fd, frame.Text().data(), frame.Text().size(),
                                                             static_cast<uint64_t>(nHeaderEnd) + nTextBytes);
        errno = nTrailerErrno;
        bOk = nTrailerErrno == 0;
    } else if (bOk) {
        std::vector<CText> texts(pieces.SlotCount());
        bOk = pieces.InOrder([&](size_t i, size_t nSlot) { make(i, texts[nSlot]); },
                             [&](size_t nSlot) {
                                 const CText& text = texts[nSlot];
                                 return fault_injection::Write(text.data(), text.size(), pFile) == text.size();
                             }) &&
              fault_injection::Write(frame.Text().data(), frame.Text().size(), pFile) == frame.Text().size();
    }
    if (pStats != nullptr)
        *pStats = WriteStats{nInstructions, nFallbacks, nDataBytes};
    return bOk && fault_injection::Flush(pFile) == 0;
}

} // namespace gas
