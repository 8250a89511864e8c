// Reading and writing the registry stand-in's .reg file.
#include "settings/RegistryFile.h"

#include "platform/InputFile.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int HexValue(char c)
{
    const size_t at = kHexDigits.find(LowerAscii(c));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// One to nMaxDigits hexadecimal digits and nothing else.
bool ParseHexNumber(std::string_view s, size_t nMaxDigits, uint32_t& n)
{
    if (s.empty() || s.size() > nMaxDigits)
        return false;
    n = 0;
    for (char c : s) {
        const int v = HexValue(c);
        if (v < 0)
            return false;
        n = n * 16 + static_cast<uint32_t>(v);
    }
    return true;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(),
                                                   [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

// A quoted name or string at the head of s, with \\ and \" unescaped; s moves past it.
bool TakeQuoted(std::string_view& s, std::string& strOut)
{
    if (s.empty() || s.front() != '"')
        return false;
    strOut.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (s[i] == '\\') {
            if (++i == s.size() || (s[i] != '\\' && s[i] != '"'))
                return false;
        }
        strOut += s[i];
    }
    return false;
}

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& bytes)
{
    s = Trim(s);
    if (s.empty())
        return true;
    for (;;) {
        const size_t comma = s.find(',');
        const std::string_view item = Trim(s.substr(0, comma));
        uint32_t nByte = 0;
        if (!ParseHexNumber(item, 2, nByte))
            return false;
        bytes.push_back(static_cast<uint8_t>(nByte));
        if (comma == std::string_view::npos)
            return true;
        s.remove_prefix(comma + 1);
    }
}

bool ParseData(std::string_view s, RegistryValue& value)
{
    std::string strText;
    if (TakeQuoted(s, strText)) {
        if (!Trim(s).empty())
            return false;
        value.dwType = kRegSz;
        value.data.assign(strText.begin(), strText.end());
        value.data.push_back(0);
        return true;
    }
    if (StartsWithNoCase(s, "dword:")) {
        uint32_t n = 0;
        if (!ParseHexNumber(s.substr(6), 8, n))
            return false;
        value.dwType = kRegDword;
        value.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                      static_cast<uint8_t>(n >> 24)};
        return true;
    }
    if (StartsWithNoCase(s, "hex:")) {
        value.dwType = kRegBinary;
        return ParseHexBytes(s.substr(4), value.data);
    }
    if (StartsWithNoCase(s, "hex(")) {
        const size_t close = s.find("):");
        uint32_t nType = 0;
        if (close == std::string_view::npos || !ParseHexNumber(s.substr(4, close - 4), 8, nType))
            return false;
        value.dwType = nType;
        return ParseHexBytes(s.substr(close + 2), value.data);
    }
    return false;
}

// "[HKEY_CURRENT_USER]" or "[HKEY_CURRENT_USER\path]": the path below the root.
bool ParseKeyLine(std::string_view s, std::string& strPath)
{
    if (s.size() < 2 || s.back() != ']')
        return false;
    s = s.substr(1, s.size() - 2);
    if (!StartsWithNoCase(s, kRoot))
        return false;
    s.remove_prefix(kRoot.size());
    if (s.empty()) {
        strPath.clear();
        return true;
    }
    if (s.front() != '\\' || s.size() == 1 || s.back() == '\\' || s.find("\\\\") != std::string_view::npos)
        return false;
    strPath = std::string(s.substr(1));
    return true;
}

void AppendQuoted(std::string& strOut, std::string_view s)
{
    strOut += '"';
    for (char c : s) {
        if (c == '"' || c == '\\')
            strOut += '\\';
        strOut += c;
    }
    strOut += '"';
}

void AppendHexBytes(std::string& strOut, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            strOut += ',';
        strOut += kHexDigits[bytes[i] >> 4];
        strOut += kHexDigits[bytes[i] & 15];
    }
}

// A string has its quoted form when it ends in its only NUL and stays on one line.
bool HasQuotedForm(const RegistryValue& value)
{
    const auto& d = value.data;
    return value.dwType == kRegSz && !d.empty() && d.back() == 0 &&
           std::none_of(d.begin(), d.end() - 1, [](uint8_t c) { return c == 0 || c == '\r' || c == '\n'; });
}

void AppendData(std::string& strOut, const RegistryValue& value)
{
    char szBuf[24];
    if (HasQuotedForm(value)) {
        AppendQuoted(strOut, std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
    } else if (value.dwType == kRegDword && value.data.size() == 4) {
        const uint32_t n = value.data[0] | value.data[1] << 8 | value.data[2] << 16 | uint32_t{value.data[3]} << 24;
        std::snprintf(szBuf, sizeof szBuf, "dword:%08x", n);
        strOut += szBuf;
    } else {
        if (value.dwType == kRegBinary) {
            strOut += "hex:";
        } else {
            std::snprintf(szBuf, sizeof szBuf, "hex(%x):", value.dwType);
            strOut += szBuf;
        }
        AppendHexBytes(strOut, value.data);
    }
}

// Every ancestor of a key is a key too, as in the registry.
void AddAncestors(RegistryKeys& keys)
{
    std::vector<std::string> parents;
    for (const auto& [strPath, values] : keys) {
        for (size_t at = strPath.find('\\'); at != std::string::npos; at = strPath.find('\\', at + 1))
            parents.push_back(strPath.substr(0, at));
    }
    for (const std::string& strParent : parents)
        keys[strParent];
}

} // namespace

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

bool ParseRegistryText(const std::string& strText, RegistryKeys& keys)
{
    std::string_view text = strText;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string_view> lines;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(Trim(text.substr(at, end - at)));
        at = end + 1;
    }
    size_t i = 0;
    while (i < lines.size() && lines[i].empty())
        ++i;
    if (i == lines.size() || lines[i] != kHeader)
        return false;

    RegistryKeys parsed;
    RegistryValues* pKey = nullptr;
    for (++i; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            std::string strPath;
            if (!ParseKeyLine(line, strPath))
                return false;
            pKey = &parsed[strPath];
            continue;
        }
        std::string strName;
        if (line.front() == '@')
            line.remove_prefix(1);
        else if (!TakeQuoted(line, strName))
            return false;
        if (pKey == nullptr || line.empty() || line.front() != '=')
            return false;
        std::string strData(Trim(line.substr(1)));
        // Long hex values go on over several lines, each but the last ending in '\'.
        while (StartsWithNoCase(strData, "hex") && !strData.empty() && strData.back() == '\\' && i + 1 < lines.size()) {
            strData.pop_back();
            strData += lines[++i];
        }
        RegistryValue value{};
        if (!ParseData(strData, value))
            return false;
        (*pKey)[strName] = std::move(value);
    }
    AddAncestors(parsed);
    keys = std::move(parsed);
    return true;
}

std::string FormatRegistryText(const RegistryKeys& keys)
{
    std::string strOut(kHeader);
    strOut += "\n\n";
    for (const auto& [strPath, values] : keys) {
        if (strPath.empty() && values.empty())
            continue;
        strOut += '[';
        strOut += kRoot;
        if (!strPath.empty())
            strOut += "\\" + strPath;
        strOut += "]\n";
        for (const auto& [strName, value] : values) {
            if (strName.empty())
                strOut += '@';
            else
                AppendQuoted(strOut, strName);
            strOut += '=';
            AppendData(strOut, value);
            strOut += '\n';
        }
        strOut += '\n';
    }
    return strOut;
}

RegistryKeys LoadRegistryFile(const std::string& strPath)
{
    RegistryKeys keys;
    std::string strText, strCause;
    if (!ReadInputFile(strPath, kMostRegistryFileBytes, strText, strCause) || !ParseRegistryText(strText, keys))
        keys.clear();
    return keys;
}

bool ReadRegistryDescriptor(int fd, RegistryKeys& keys, std::string& strCause)
{
    keys.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        strCause = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        strCause = "not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > kMostRegistryFileBytes) {
        strCause = "file too large (" + std::to_string(st.st_size) + " bytes; at most " +
                   std::to_string(kMostRegistryFileBytes) + ")";
        return false;
    }
    std::string strText(static_cast<size_t>(st.st_size), '\0');
    size_t nDone = 0;
    while (nDone < strText.size()) {
        const ssize_t n = ::pread(fd, strText.data() + nDone, strText.size() - nDone, static_cast<off_t>(nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            strCause = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break; // cut short while read: what was there is the store
        nDone += static_cast<size_t>(n);
    }
    strText.resize(nDone);
    if (!ParseRegistryText(strText, keys))
        keys.clear();
    return true;
}

bool SaveRegistryFile(const std::string& strPath, const RegistryKeys& keys, std::string& strCause)
{
    const std::string strFinal = ResolveFinalPath(strPath);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(strFinal).parent_path();
    if (!folder.empty() && !std::filesystem::create_directories(folder, ec) && ec) {
        strCause = ec.message();
        return false;
    }
    std::string strTemp;
    const int fd = CreateTemporaryBeside(strFinal, strTemp);
    if (fd < 0) {
        strCause = std::strerror(errno);
        return false;
    }
    const int nSlot = RegisterTemporary(strTemp);
    const std::string strText = FormatRegistryText(keys);
    int nErrno = 0;
    for (size_t nDone = 0; nErrno == 0 && nDone < strText.size();) {
        const ssize_t n = ::write(fd, strText.data() + nDone, strText.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            nErrno = n < 0 ? errno : EIO;
        else
            nDone += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename makes it the store.
    if (::fsync(fd) != 0 && nErrno == 0)
        nErrno = errno;
    if (::close(fd) != 0 && nErrno == 0)
        nErrno = errno;
    nErrno = PublishTemporary(strTemp, strFinal, nSlot, nErrno);
    if (nErrno == 0)
        return true;
    strCause = std::strerror(nErrno);
    return false;
}
