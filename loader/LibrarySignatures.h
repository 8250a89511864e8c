// Signatures from the user's libraries: ELF relocatable objects, ar archives of them, signature files, directories of
// those.
#pragma once

#include "signatures/Signature.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One member of an ar archive, its bytes inside the archive's.
struct ArchiveMember {
    std::string strName;
    const uint8_t* pBytes = nullptr;
    size_t nBytes = 0;
};

// The members of an ar archive (GNU and BSD name tables; the symbol tables
// skipped). A member whose header or name is bad ends the walk or is skipped:
// each problem a sentence appended to problems. False only for a file that
// is no ar archive at all (or a thin one, whose members lie elsewhere).
bool ReadArchiveMembers(const uint8_t* pBytes, size_t nBytes, std::vector<ArchiveMember>& members,
                        std::vector<std::string>& problems);

// The signatures of one ELF relocatable object: every defined function
// symbol of a .text section, its words with the relocated fields masked.
// False, with the reason, for a file that is not a sound 32-bit MIPS
// relocatable object (nothing is added then).
bool ReadObjectSignatures(const uint8_t* pBytes, size_t nBytes, const std::string& strMember, sig::SignatureSet& set,
                          std::string& strProblem);

// Reads PATH into set: an object, an archive, a signature file, or a
// directory of those (not descending into subdirectories). A bad object or
// archive member is skipped with a warning ("FILE(MEMBER): reason"); a
// PATH that cannot be read, is none of these, or is a signature file that
// fails its checks, returns false with strFile and strCause, adding nothing
// of that file.
bool ReadSignaturePath(const std::string& strPath, sig::SignatureSet& set, std::vector<std::string>& warnings,
                       std::string& strFile, std::string& strCause);
