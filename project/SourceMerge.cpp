// The user's C file merged with a new split: their lines stay, the INCLUDE_ASM lines follow the .def.
#include "project/SourceMerge.h"

#include <algorithm>
#include <map>
#include <optional>

namespace project {

namespace {

// Merges by rewriting a vector of lines: addresses that changed name have their INCLUDE_ASM line
// edited in place, then new addresses have a line inserted, and last the names left over are
// reported. That order matters, because placing a new function looks up its neighbours by their
// current names. Each lookup scans the lines again, since an insertion shifts the indexes behind
// it. Nothing is deleted; what can't be placed goes to the notes.
std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> lines;
    size_t nFrom = 0;
    while (nFrom < strText.size()) {
        const size_t nEol = strText.find('\n', nFrom);
        const size_t nTo = nEol == std::string::npos ? strText.size() : nEol;
        lines.push_back(strText.substr(nFrom, nTo - nFrom));
        nFrom = nTo + 1;
    }
    return lines;
}

std::string Trim(const std::string& s)
{
    const size_t nFirst = s.find_first_not_of(" \t\r");
    if (nFirst == std::string::npos)
        return {};
    return s.substr(nFirst, s.find_last_not_of(" \t\r") - nFirst + 1);
}

std::string Note(const std::string& strPath, size_t nLine, const std::string& strMessage)
{
    return strPath + (nLine == 0 ? "" : ":" + std::to_string(nLine)) + ": " + strMessage;
}

} // namespace

std::string IncludeAsmName(const std::string& strLine)
{
    const std::string s = Trim(strLine);
    if (!s.starts_with("INCLUDE_ASM("))
        return {};
    // 12 is the length of "INCLUDE_ASM(", so the search starts behind the bracket. In
    // INCLUDE_ASM("asm/main", foo); the name is what lies between the first comma and the first
    // closing bracket, trimmed.
    const size_t nComma = s.find(',', 12);
    const size_t nClose = s.find(')', 12);
    if (nComma == std::string::npos || nClose == std::string::npos || nClose < nComma)
        return {};
    return Trim(s.substr(nComma + 1, nClose - nComma - 1));
}

std::string MergeUserSource(const std::string& strText, const std::string& strShownPath,
                            const std::vector<gas::SplitFunction>& previous, const std::vector<MergeFunction>& current,
                            std::vector<std::string>& notes)
{
    std::vector<std::string> lines = SplitLines(strText);
    const auto lineOf = [&lines](const std::string& strName) -> std::optional<size_t> {
        for (size_t i = 0; i < lines.size(); ++i)
            if (IncludeAsmName(lines[i]) == strName)
                return i;
        return std::nullopt;
    };
    // Functions are matched by address, not name; that is what tells a rename from a new function.
    std::map<uint32_t, std::string> before;
    for (const gas::SplitFunction& f : previous)
        before.emplace(f.nAddress, f.strName);

    for (const MergeFunction& m : current) {
        const auto it = before.find(m.function.nAddress);
        if (it == before.end() || it->second == m.function.strName)
            continue;
        if (const std::optional<size_t> nLine = lineOf(it->second)) {
            std::string& strLine = lines[*nLine];
            const size_t nComma = strLine.find(',');
            // Searching from the comma keeps the path untouched: in INCLUDE_ASM("asm/main", main);
            // only the second "main" is replaced. Indentation and trailing text stay too.
            const size_t nName = strLine.find(it->second, nComma);
            strLine.replace(nName, it->second.size(), m.function.strName);
        } else {
            notes.push_back(Note(strShownPath, 0,
                                 it->second + " is now " + m.function.strName +
                                     ", and no INCLUDE_ASM line names it: rename it in your C"));
        }
    }

    // Relies on current being in address order, as index neighbours are taken for address
    // neighbours. Lines inserted earlier in this loop are found as well, so two new functions in a
    // row end up one below the other.
    for (size_t i = 0; i < current.size(); ++i) {
        const MergeFunction& m = current[i];
        if (before.count(m.function.nAddress) != 0)
            continue;
        // After the nearest function before it that has its line, else before the nearest after it.
        std::optional<size_t> nAt;
        for (size_t j = i; j-- > 0 && !nAt;)
            if (const std::optional<size_t> n = lineOf(current[j].function.strName))
                nAt = *n + 1;
        for (size_t j = i + 1; j < current.size() && !nAt; ++j)
            if (const std::optional<size_t> n = lineOf(current[j].function.strName))
                nAt = *n;
        if (!nAt) {
            notes.push_back(Note(strShownPath, 0,
                                 "no INCLUDE_ASM line to place the new function " + m.function.strName +
                                     " beside: add \"" + m.strLine + "\" where it belongs"));
            continue;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*nAt), m.strLine);
    }

    // Runs after the insertions, so the reported line numbers are those of the merged text.
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string strName = IncludeAsmName(lines[i]);
        if (strName.empty())
            continue;
        const bool bKnown = std::any_of(current.begin(), current.end(),
                                        [&](const MergeFunction& m) { return m.function.strName == strName; });
        if (!bKnown)
            notes.push_back(Note(strShownPath, i + 1,
                                 strName + " is no function of the split any more: this line was left as it is"));
    }

    std::string strOut;
    for (const std::string& strLine : lines)
        strOut += strLine + "\n";
    // The loop above ends each line with a newline; this takes the last one off again if the
    // user's text had none.
    if (!strText.empty() && strText.back() != '\n' && !strOut.empty())
        strOut.pop_back();
    return strOut;
}

} // namespace project
