// vorentix-analysis-dump IMAGE BASE [-l] | EXECUTABLE: the analysis of a whole image as lines for
// bench/accuracy.sh, or of an executable's code span with its entry and $gp, as the CLI runs it
// (bench/accuracy_psx.sh).
//   F start end | T address count jr rule | R at kind target | S address length (a string's tail too) | P address value
//   C first last (a run of code words)
#include "analysis/Analysis.h"
#include "loader/ExecutableImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorentix-analysis-dump IMAGE BASE [-l] | EXECUTABLE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vorentix-analysis-dump: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    analysis::ImageView view;
    view.pData = image.data();
    view.nLength = static_cast<uint32_t>(image.size());
    view.nEnd = view.nLength == 0 ? 0 : view.nLength - 1;
    if (argc == 2) {
        std::string strProblem;
        const ExecutableInfo info = RecogniseExecutable(image.data(), image.size(), strProblem);
        if (!info.Recognised()) {
            std::fprintf(stderr, "vorentix-analysis-dump: %s: not an executable%s%s\n", argv[1],
                         strProblem.empty() ? "" : ": ", strProblem.c_str());
            return 1;
        }
        view.nStart = info.nStart;
        view.nEnd = info.nEnd;
        view.nBase = info.nBase;
        view.bLittleEndian = info.bLittleEndian;
        view.bHasEntry = info.bHasEntry;
        view.nEntry = info.nEntry;
        view.bHasGp = info.nGp != 0;
        view.nGp = info.nGp;
    } else {
        view.nBase = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16));
        view.bLittleEndian = argc > 3 && std::strcmp(argv[3], "-l") == 0;
    }
    const analysis::Result r = analysis::Analyse(view, {});
    for (const analysis::Function& f : r.functions)
        std::printf("F %08X %08X\n", f.nStart, f.nEnd);
    for (const analysis::JumpTable& t : r.tables)
        std::printf("T %08X %u %08X %s\n", t.nAddress, t.nCount, t.nJumpAt,
                    t.rule == analysis::TableRule::BoundCheck ? "bound" : "targets");
    static const char* const kKinds[] = {"hi", "lo", "gp"};
    for (const analysis::DataRef& d : r.refs)
        std::printf("R %08X %s %08X\n", d.nAt, kKinds[static_cast<int>(d.kind)], d.nTarget);
    for (const analysis::StringRun& s : r.strings)
        std::printf("S %08X %u\n", s.nAddress, s.nLength);
    for (const analysis::StringTail& t : r.stringTails) { // up to the end of the string that holds it
        const auto s = std::lower_bound(r.strings.begin(), r.strings.end(), t.nString,
                                        [](const analysis::StringRun& x, uint32_t a) { return x.nAddress < a; });
        std::printf("S %08X %u\n", t.nAddress, s->nAddress + s->nLength - t.nAddress);
    }
    for (const analysis::PointerWord& p : r.pointers)
        std::printf("P %08X %08X\n", p.nAddress, p.nValue);
    for (size_t i = 0; i < r.words.size();) {
        size_t j = i;
        while (j < r.words.size() && r.words[j] == r.words[i])
            ++j;
        if (r.words[i] == analysis::WordKind::Code)
            std::printf("C %08X %08X\n", r.nFirstWord + static_cast<uint32_t>(4 * i),
                        r.nFirstWord + static_cast<uint32_t>(4 * j - 1));
        i = j;
    }
    return 0;
}
