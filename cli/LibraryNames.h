// --signatures and --make-signatures: library functions named from the user's libraries in every kind of run.
#pragma once

#include "cli/Options.h"
#include "labels/SymbolFile.h"
#include "platform/Scheduler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// AddLibraryNames on the pool, while the run does other work: started with
// the run's names as they are, the names are taken once the run needs them,
// to go at Position() among those names. The task reads pData and opts'
// files: they stay until Take or the destructor, which waits for it.
class CLibraryNamesTask {
public:
    CLibraryNamesTask(const CliOptions& opts, const uint8_t* pData, uint32_t nLength,
                      const std::vector<SymbolName>& names);
    ~CLibraryNamesTask();
    CLibraryNamesTask(const CLibraryNamesTask&) = delete;
    CLibraryNamesTask& operator=(const CLibraryNamesTask&) = delete;

    // Where the names go: before the executable's entry name, else last.
    size_t Position() const { return m_nPosition; }
    // Waits for the match and prints what AddLibraryNames prints; false
    // when a library could not be read. Nothing without --signatures.
    bool Take(std::vector<SymbolName>& library);

private:
    struct State;
    size_t m_nPosition = 0;
    bool m_bReport = false;
    std::unique_ptr<State> m_pState; // before m_group: the task writes it until the group has waited
    scheduler::CTaskGroup m_group;
};

// --info with --signatures: what the libraries name in the image, on standard output.
int PrintLibraryNames(const CliOptions& opts);

// --make-signatures FILE PATH...: the signature file. Exit status 0, or 1
// when an input cannot be read or FILE cannot be written.
int RunMakeSignatures(const CliOptions& opts);
