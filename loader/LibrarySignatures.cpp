// A --signatures PATH: told apart by its first bytes (an archive, an object, a signature file) or as a directory.
#include "loader/LibrarySignatures.h"

#include "platform/InputFile.h"
#include "signatures/SignatureFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// No library comes near this; a larger file is not one.
constexpr uint64_t kMostLibraryBytes = uint64_t{1} << 30;

std::string FileName(const std::string& strPath)
{
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

enum class Kind { Archive, Object, SignatureFile, Other };

Kind KindOf(const std::string& strBytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(strBytes.data());
    if (strBytes.rfind("!<arch>\n", 0) == 0 || strBytes.rfind("!<thin>\n", 0) == 0)
        return Kind::Archive;
    if (strBytes.rfind("\x7f"
                       "ELF",
                       0) == 0)
        return Kind::Object;
    if (sig::LooksLikeSignatureFile(p, strBytes.size()))
        return Kind::SignatureFile;
    return Kind::Other;
}

enum class Outcome { Read, Unreadable, Refused };

// One file. bNamed: the user named it, so a file of no known kind is an error
// rather than a stranger in a directory of libraries.
Outcome ReadFile(const std::string& strPath, bool bNamed, sig::SignatureSet& set, std::vector<std::string>& warnings,
                 std::string& strCause)
{
    std::string strBytes;
    if (!ReadInputFile(strPath, kMostLibraryBytes, strBytes, strCause))
        return Outcome::Unreadable;
    const auto* p = reinterpret_cast<const uint8_t*>(strBytes.data());
    std::string strProblem;
    switch (KindOf(strBytes)) {
    case Kind::Archive: {
        std::vector<ArchiveMember> members;
        std::vector<std::string> problems;
        if (!ReadArchiveMembers(p, strBytes.size(), members, problems)) {
            strCause = problems.empty() ? "not an ar archive" : problems.front();
            return Outcome::Refused;
        }
        for (const std::string& strArchiveProblem : problems)
            warnings.push_back(strPath + ": " + strArchiveProblem + "; the members behind it are skipped");
        set.AddLibrary(FileName(strPath));
        for (const ArchiveMember& m : members) {
            if (!ReadObjectSignatures(m.pBytes, m.nBytes, m.strName, set, strProblem))
                warnings.push_back(strPath + "(" + m.strName + "): " + strProblem + "; skipped");
        }
        return Outcome::Read;
    }
    case Kind::Object:
        set.AddLibrary(FileName(strPath));
        if (!ReadObjectSignatures(p, strBytes.size(), FileName(strPath), set, strProblem))
            warnings.push_back(strPath + ": " + strProblem + "; skipped");
        return Outcome::Read;
    case Kind::SignatureFile:
        return sig::ReadSignatureFile(p, strBytes.size(), set, strCause) ? Outcome::Read : Outcome::Refused;
    case Kind::Other: break;
    }
    if (bNamed) {
        strCause = "not an ELF object, an ar archive or a signature file";
        return Outcome::Refused;
    }
    return Outcome::Read;
}

} // namespace

bool ReadSignaturePath(const std::string& strPath, sig::SignatureSet& set, std::vector<std::string>& warnings,
                       std::string& strFile, std::string& strCause)
{
    strFile = strPath;
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0) {
        strCause = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode))
        return ReadFile(strPath, true, set, warnings, strCause) == Outcome::Read;

    DIR* pDir = ::opendir(strPath.c_str());
    if (pDir == nullptr) {
        strCause = std::strerror(errno);
        return false;
    }
    std::vector<std::string> entries;
    while (const dirent* pEntry = ::readdir(pDir)) {
        if (pEntry->d_name[0] != '.')
            entries.emplace_back(pEntry->d_name);
    }
    ::closedir(pDir);
    // In name order, so that a run's names (and the library credited with a
    // body two libraries share) do not depend on the directory's order.
    std::sort(entries.begin(), entries.end());
    const size_t nBefore = set.Signatures().size();
    const size_t nLibrariesBefore = set.Libraries().size();
    for (const std::string& strEntry : entries) {
        const std::string strChild = strPath + (strPath.back() == '/' ? "" : "/") + strEntry;
        struct stat child {};
        if (::stat(strChild.c_str(), &child) != 0) {
            warnings.push_back(strChild + ": " + std::strerror(errno) + "; skipped");
            continue;
        }
        if (!S_ISREG(child.st_mode))
            continue; // not descended into: a link back up would never end
        std::string strChildCause;
        const Outcome outcome = ReadFile(strChild, false, set, warnings, strChildCause);
        if (outcome == Outcome::Unreadable)
            warnings.push_back(strChild + ": " + strChildCause + "; skipped");
        if (outcome == Outcome::Refused) {
            strFile = strChild;
            strCause = strChildCause;
            return false;
        }
    }
    if (set.Libraries().size() == nLibrariesBefore && set.Signatures().size() == nBefore)
        warnings.push_back(strPath + ": no objects, archives or signature files in this directory");
    return true;
}
