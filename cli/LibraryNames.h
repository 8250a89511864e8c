// --signatures and --make-signatures: library functions named from the user's libraries in every kind of run.
#pragma once

#include "analysis/AnalysisResult.h"
#include "cli/Options.h"
#include "labels/SymbolFile.h"

#include <cstdint>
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

// The run's image (pData, nLength bytes) as the analysis reads it: the span,
// base and byte order of opts, with the executable's entry and $gp.
analysis::ImageView ViewOf(const CliOptions& opts, const uint8_t* pData, uint32_t nLength);

// --info with --signatures: what the libraries name in the image, on standard output.
int PrintLibraryNames(const CliOptions& opts);

// --make-signatures FILE PATH...: the signature file. Exit status 0, or 1
// when an input cannot be read or FILE cannot be written.
int RunMakeSignatures(const CliOptions& opts);
