// Test tool: writes the project of one segment into DIR, as the split does, for the
// tests and benches that build it.
//   split-write DIR [-s START] [-e END] [-b BASE] [-l] [-d DEF] [-n NAME] IMAGE
// A console executable or an ELF file given without -s/-e/-b is read as the
// command line reads it: its span, base and byte order (and the header).
#include "gas/GasJob.h"
#include "gas/SplitWriter.h"
#include "loader/ExecutableImage.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

// Turns the command line into a GasJob and a SegmentPlan, loads and analyses the image's span,
// splits it into files and writes them below DIR. When no option places the image, its own header
// supplies span, base, byte order and symbol names. The complete file list is put together first,
// then its folders are created, and then eight threads write the files. The exit status is 2 for
// too few arguments and 1 when loading, splitting or writing fails.
uint32_t Number(const char* psz)
{
    return static_cast<uint32_t>(std::strtoul(psz, nullptr, 0));
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool WriteFile(const std::filesystem::path& path, const std::string& strText)
{
    std::FILE* pFile = std::fopen(path.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bOk = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may only fail to reach the disk at this point.
    return std::fclose(pFile) == 0 && bOk;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: split-write DIR [-s START] [-e END] [-b BASE] [-l] [-d DEF] [-n NAME] IMAGE\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    gas::GasJob job;
    gas::SegmentPlan plan;
    plan.strName = "main";
    bool bSpan = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-l") {
            job.bLittleEndian = true;
            bSpan = true;
        } else if ((arg == "-s" || arg == "-e" || arg == "-b" || arg == "-d" || arg == "-n") && i + 1 < argc) {
            const char* pszValue = argv[++i];
            if (arg == "-s")
                job.nStart = Number(pszValue);
            else if (arg == "-e")
                job.nEnd = Number(pszValue);
            else if (arg == "-b")
                job.nBase = Number(pszValue);
            else if (arg == "-d")
                job.strDef = pszValue;
            else
                plan.strName = pszValue;
            // Only -s, -e, -b and -l describe the image's layout. With just -d or -n given, the
            // header is still consulted below.
            bSpan = bSpan || (arg != "-d" && arg != "-n");
        } else {
            job.strImage = arg;
        }
    }
    if (!bSpan) {
        std::string strProblem;
        const ExecutableInfo info = RecogniseExecutableFile(job.strImage, strProblem);
        // An image that is not recognised is no error here: the job keeps its default span and the
        // plan its default format.
        if (info.Recognised()) {
            job.nStart = info.nStart;
            job.nEnd = info.nEnd;
            job.nBase = info.nBase;
            job.bLittleEndian = info.bLittleEndian;
            plan.format =
                info.format == ExecutableFormat::ConsoleExe ? gas::SegmentFormat::ConsoleExe : gas::SegmentFormat::Elf;
            for (const ExecutableSymbol& s : info.symbols)
                job.names.emplace_back(s.nAddress, s.strName);
        }
    }
    const auto t0 = std::chrono::steady_clock::now();
    gas::GasSpan in;
    std::string strFile, strCause;
    if (!gas::LoadGasSpan(job, in, strFile, strCause)) {
        std::fprintf(stderr, "split-write: %s: %s\n", strFile.c_str(), strCause.c_str());
        return 1;
    }
    // The header is what lies ahead of the span, at most 2048 bytes. The minimum keeps the copy
    // from running into the span when it starts earlier.
    if (plan.format == gas::SegmentFormat::ConsoleExe)
        plan.header.assign(in.image.pData, in.image.pData + std::min<uint32_t>(in.image.nStart, 2048));
    // An absolute path stays valid when the project is used from another working folder.
    plan.strOriginal = std::filesystem::absolute(job.strImage).string();
    plan.nFileOffset = in.image.nStart;
    const double dAnalysis = Seconds(t0);
    const auto t1 = std::chrono::steady_clock::now();
    gas::SegmentFiles files;
    if (!gas::SplitSegment(in.image, in.result, in.defs.names, in.defs.regions, plan, files, strCause)) {
        std::fprintf(stderr, "split-write: %s: %s\n", job.strImage.c_str(), strCause.c_str());
        return 1;
    }
    const double dSplit = Seconds(t1);
    const auto t2 = std::chrono::steady_clock::now();
    std::vector<gas::ProjectFile> all = gas::ProjectCommonFiles({plan});
    all.insert(all.end(), files.files.begin(), files.files.end());
    all.push_back({"symbol_addrs.txt", files.strSymbolAddrs, false});
    all.push_back({"undefined_syms.txt", files.strUndefinedSyms, false});
    // The folders first, then the files on a few threads: most of the time
    // is the file system's, for tens of thousands of small files.
    std::set<std::filesystem::path> folders;
    // insert reports true only for a folder not seen before, so files sharing a folder cause one
    // create_directories call.
    for (const gas::ProjectFile& f : all)
        if (folders.insert((dir / f.strPath).parent_path()).second)
            std::filesystem::create_directories((dir / f.strPath).parent_path());
    std::atomic<size_t> next{0};
    std::atomic<bool> bFailed{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&] {
            // next++ hands each index to exactly one thread, and a thread ends when it draws one
            // past the list. A failed write doesn't stop the others; the exchange lets only the
            // first failure print its message.
            for (size_t i; (i = next++) < all.size();)
                if (!WriteFile(dir / all[i].strPath, all[i].strText) && !bFailed.exchange(true))
                    std::fprintf(stderr, "split-write: %s: cannot write\n", (dir / all[i].strPath).c_str());
        });
    // The threads use all, dir and the atomics by reference, so they must end before main returns.
    // Only after the joins is bFailed final.
    for (std::thread& t : threads)
        t.join();
    if (bFailed)
        return 1;
    std::printf("%zu functions, %zu files; reading and analysis %.2f s, split %.2f s, writing %.2f s\n",
                files.functions.size(), all.size(), dAnalysis, dSplit, Seconds(t2));
    return 0;
}
