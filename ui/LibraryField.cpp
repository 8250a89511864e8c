// The Signatures field's libraries read and matched against a dialog run's span.
#include "ui/LibraryField.h"

#include "analysis/DefinitionText.h"
#include "analysis/LibraryMatch.h"
#include "loader/LibrarySignatures.h"
#include "platform/InputFile.h"

#include <QFile>
#include <QStringList>

namespace {

// Both tests are needed: a symbol at the entry address under any other name counts as a real name,
// and only the literal text "entrypoint" there is treated as replaceable.
bool IsEntryName(const ExecutableSymbol& s, const ExecutableInfo& info)
{
    return info.bHasEntry && s.nAddress == info.nEntry && s.strName == "entrypoint";
}

} // namespace

// Keeps the order of the field, so " a ; ;b" gives "a" and "b". A ';' always separates, so a path
// containing one cannot be entered. QFile::encodeName turns each path into the bytes the file
// system expects.
std::vector<std::string> SignaturePaths(const QString& strField)
{
    std::vector<std::string> paths;
    for (const QString& strPath : strField.split(QLatin1Char(';'))) {
        const QString strTrimmed = strPath.trimmed();
        if (!strTrimmed.isEmpty())
            paths.push_back(QFile::encodeName(strTrimmed).toStdString());
    }
    return paths;
}

// Loads every library into one set, gathers the names already taken, then matches the whole set
// against the span once. The library list is cleared first and filled last, so a false return
// leaves it empty.
bool MatchLibraryField(const std::vector<std::string>& paths, const LibrarySpan& span, const ExecutableInfo& info,
                       const std::vector<ExecutableSymbol>& names, const uint8_t* pData, uint32_t nLength,
                       std::vector<SymbolName>& library, std::string& strFile, std::string& strCause)
{
    library.clear();
    if (paths.empty())
        return true;
    sig::SignatureSet set;
    for (const std::string& strPath : paths) {
        std::vector<std::string> warnings; // a bad member is skipped, as in a batch run
        if (!ReadSignaturePath(strPath, set, warnings, strFile, strCause))
            return false;
    }
    // Declared outside the branch because pData may point into its buffer until the matching below
    // is done.
    std::string strImage;
    if (pData == nullptr) {
        if (!ReadInputFile(span.strImage, kMostImageBytes, strImage, strCause)) {
            strFile = span.strImage;
            return false;
        }
        pData = reinterpret_cast<const uint8_t*>(strImage.data());
        nLength = static_cast<uint32_t>(strImage.size());
    }
    analysis::UserNames user;
    for (const ExecutableSymbol& s : names) {
        // The generic entry name reserves neither its address nor its text, so a library may still
        // name the function at the entry point.
        if (IsEntryName(s, info))
            continue;
        user.addresses.insert(s.nAddress);
        user.names.insert(s.strName);
    }
    std::string strText, strIgnored;
    // A definition file that cannot be read does not fail the run: its cause is dropped and only
    // the executable's names are held back.
    if (!span.strDef.empty() && ReadInputFile(span.strDef, kMostTextFileBytes, strText, strIgnored)) {
        analysis::Hints hints;
        analysis::ReadDefinitionText(strText, hints);
        for (const analysis::Hints::Name& n : hints.names) {
            user.addresses.insert(n.nAddress);
            user.names.insert(n.strName);
        }
    }
    analysis::ImageView view;
    view.pData = pData;
    view.nLength = nLength;
    view.nStart = span.nStart;
    view.nEnd = span.nEnd;
    view.nBase = span.nBase;
    view.bLittleEndian = span.bLittleEndian;
    view.bHasEntry = info.Recognised() && info.bHasEntry;
    view.nEntry = info.nEntry;
    // A zero nGp means that no $gp value is known.
    view.bHasGp = info.Recognised() && info.nGp != 0;
    view.nGp = info.nGp;
    for (analysis::LibraryName& n : analysis::MatchLibraries(set, view, user)) {
        SymbolName& s = library.emplace_back();
        s.nAddress = n.nAddress;
        s.strName = std::move(n.strName);
    }
    return true;
}

// With names main, entrypoint, foo and library puts, the result is main, puts, entrypoint, foo. A
// library name for the entry address thus comes ahead of the generic one. bPlaced keeps a second
// matching entry from inserting the library again.
std::vector<SymbolName> WithLibraryNames(const std::vector<ExecutableSymbol>& names, const ExecutableInfo& info,
                                         const std::vector<SymbolName>& library)
{
    std::vector<SymbolName> out;
    bool bPlaced = false;
    for (const ExecutableSymbol& name : names) {
        if (!bPlaced && IsEntryName(name, info)) {
            out.insert(out.end(), library.begin(), library.end());
            bPlaced = true;
        }
        SymbolName& s = out.emplace_back();
        s.nAddress = name.nAddress;
        s.strName = name.strName;
    }
    // Without a generic entry name to go before, the library's names go last.
    if (!bPlaced)
        out.insert(out.end(), library.begin(), library.end());
    return out;
}
