// --signatures and --make-signatures: library functions named from the user's libraries in every kind of run.
#pragma once

#include "analysis/AnalysisResult.h"
#include "cli/Options.h"
#include "labels/SymbolFile.h"
#include "platform/Scheduler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Adds the names the libraries of opts.signaturePaths give the run's span to
// names: after the user's (symbol files, the executable's symbols), before
// the executable's generic "entrypoint", so that the first name an address
// gets is still the user's. pData may be null: the image is read then. With
// -W (bReport) the counts go to standard error. False, with the message on
// standard error, when a library cannot be read: the run stops with exit 1.
// pAdded, when given, receives a copy of the names added.
bool AddLibraryNames(const CliOptions& opts, const uint8_t* pData, uint32_t nLength, std::vector<SymbolName>& names,
                     std::vector<SymbolName>* pAdded = nullptr);

// The run's image (pData, nLength bytes) as the analysis reads it: the span,
// base and byte order of opts, with the executable's entry and $gp.
analysis::ImageView ViewOf(const CliOptions& opts, const uint8_t* pData, uint32_t nLength);

// AddLibraryNames on the pool, while the run does other work: the libraries
// are read from the start, the span matched once the run has its image and
// names, and the names taken once the run needs them, to go at Position()
// among those names.
class CLibraryNamesTask {
public:
    // Starts reading opts' libraries (nothing without --signatures).
    explicit CLibraryNamesTask(const CliOptions& opts);
    // Waits as Wait() does.
    ~CLibraryNamesTask();
    CLibraryNamesTask(const CLibraryNamesTask&) = delete;
    CLibraryNamesTask& operator=(const CLibraryNamesTask&) = delete;

    // Starts matching the span in pData, with the run's names as they are
    // now; pData stays until Take or Wait has returned.
    void Match(const uint8_t* pData, uint32_t nLength, const std::vector<SymbolName>& names);
    // Where the names go: before the executable's entry name, else last.
    size_t Position() const { return m_nPosition; }
    // Waits for the match and prints what AddLibraryNames prints; false
    // when a library could not be read. Once only.
    bool Take(std::vector<SymbolName>& library);
    // Waits for what still runs, its results and failures dropped: a run
    // that ends early calls it before its image goes.
    void Wait() noexcept;

private:
    struct State;
    const CliOptions m_opts;
    size_t m_nPosition = 0;
    std::unique_ptr<State> m_pState; // the tasks write it until their groups have waited
    scheduler::CTaskGroup m_read;
    scheduler::CTaskGroup m_match; // its task waits for m_read's
    std::thread m_freeing;         // frees the state once Take has its names
};

// --info with --signatures: what the libraries name in the image, on standard output.
int PrintLibraryNames(const CliOptions& opts);

// --make-signatures FILE PATH...: the signature file. Exit status 0, or 1
// when an input cannot be read or FILE cannot be written.
int RunMakeSignatures(const CliOptions& opts);
