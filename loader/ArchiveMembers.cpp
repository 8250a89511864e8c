// Walking an ar archive by hand: its headers and name tables are checked one by one, so that a damaged archive
// gives its good members and a message naming the bad one.
#include "loader/LibrarySignatures.h"

#include <cstring>
#include <string_view>

namespace {

constexpr char kArMagic[] = "!<arch>\n";
constexpr char kThinMagic[] = "!<thin>\n";
constexpr size_t kMagicBytes = 8;
constexpr size_t kHeaderBytes = 60;

struct Header {
    std::string_view name; // 16 bytes, blank padded
    std::string_view size; // 10 bytes, decimal, blank padded
    std::string_view magic;
};

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool Decimal(std::string_view s, uint64_t& n)
{
    s = Trimmed(s);
    if (s.empty())
        return false;
    n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

std::string At(size_t nOffset)
{
    return "the member at offset " + std::to_string(nOffset);
}

} // namespace

bool ReadArchiveMembers(const uint8_t* pBytes, size_t nBytes, std::vector<ArchiveMember>& members,
                        std::vector<std::string>& problems)
{
    if (nBytes >= kMagicBytes && std::memcmp(pBytes, kThinMagic, kMagicBytes) == 0) {
        problems.emplace_back("a thin archive: its members are files of their own, name those instead");
        return false;
    }
    if (nBytes < kMagicBytes || std::memcmp(pBytes, kArMagic, kMagicBytes) != 0)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(pBytes), nBytes);
    std::string_view longNames;
    size_t nAt = kMagicBytes;
    while (nAt < nBytes) {
        if (nAt % 2 != 0)
            ++nAt; // members start on even offsets; the odd one's padding byte
        if (nAt >= nBytes)
            break;
        if (nBytes - nAt < kHeaderBytes) {
            problems.push_back(At(nAt) + ": its header is cut short (" + std::to_string(nBytes - nAt) +
                               " of 60 bytes)");
            break;
        }
        const Header h{text.substr(nAt, 16), text.substr(nAt + 48, 10), text.substr(nAt + 58, 2)};
        uint64_t nSize = 0;
        if (h.magic != "`\n" || !Decimal(h.size, nSize)) {
            problems.push_back(At(nAt) + ": not a member header (bad size field or end marker)");
            break;
        }
        const size_t nData = nAt + kHeaderBytes;
        if (nSize > nBytes - nData) {
            problems.push_back(At(nAt) + " ('" + std::string(Trimmed(h.name)) + "'): its size " +
                               std::to_string(nSize) + " runs past the end of the archive (" +
                               std::to_string(nBytes - nData) + " bytes left)");
            break;
        }
        std::string_view data = text.substr(nData, static_cast<size_t>(nSize));
        const size_t nHeaderAt = nAt;
        nAt = nData + static_cast<size_t>(nSize);
        const std::string_view name = Trimmed(h.name);
        std::string strName;
        if (name == "/" || name == "/SYM64/" || name == "__.SYMDEF" || name == "__.SYMDEF SORTED")
            continue; // symbol indexes
        if (name == "//") {
            longNames = data;
            continue;
        }
        if (name.size() > 1 && name[0] == '/') {
            // GNU: an offset into the long-name table, the name ended by "/\n".
            uint64_t nOffset = 0;
            if (!Decimal(name.substr(1), nOffset) || nOffset >= longNames.size()) {
                problems.push_back(At(nHeaderAt) + ": its name '" + std::string(name) +
                                   "' points outside the archive's table of long names (" +
                                   std::to_string(longNames.size()) + " bytes)");
                continue;
            }
            const std::string_view rest = longNames.substr(static_cast<size_t>(nOffset));
            const size_t nEnd = rest.find_first_of("/\n");
            strName = std::string(rest.substr(0, nEnd));
        } else if (name.size() > 3 && name.substr(0, 3) == "#1/") {
            // BSD: the name's length; the name opens the member's data.
            uint64_t nLength = 0;
            if (!Decimal(name.substr(3), nLength) || nLength > data.size()) {
                problems.push_back(At(nHeaderAt) + ": its BSD name length '" + std::string(name.substr(3)) +
                                   "' exceeds the member (" + std::to_string(data.size()) + " bytes)");
                continue;
            }
            strName = std::string(data.substr(0, static_cast<size_t>(nLength)));
            strName.resize(std::strlen(strName.c_str())); // BSD pads the name with zeros
            data.remove_prefix(static_cast<size_t>(nLength));
        } else {
            strName = std::string(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
        }
        // A name is text: a zero byte ends it wherever the table put one.
        strName.resize(std::strlen(strName.c_str()));
        members.push_back({strName, reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    }
    return true;
}
