// Option parsing for vorentix-cli.
#include "cli/Options.h"

#include <cctype>
#include <string_view>

const char* const kUsage =
    "usage: vorentix-cli [options] IMAGE\n"
    "       vorentix-cli --check-def FILE [-s HEX] [-e HEX] [-b HEX] [IMAGE]\n"
    "  -s, --start HEX      first file offset to list (default 0)\n"
    "  -e, --end HEX        last file offset to list, inclusive (default: the image's last byte)\n"
    "  -b, --base HEX       address of file offset 0 (default 0)\n"
    "  -l, --little-endian  instruction words are stored least-significant byte first\n"
    "  -d, --def FILE       region definition file (default: IMAGE less a trailing \".bin\", plus \".def\")\n"
    "  -o, --output FILE    listing file (default: IMAGE less a trailing \".bin\", plus \".asm\")\n"
    "  -q, --quiet          no progress display\n"
    "      --symbols FILE   name addresses from a symbol file before pass 1 (repeatable); lines\n"
    "                       \"name = 0xADDRESS;\" or \"ADDRESS NAME\"; the definition file's names win\n"
    "  -W, --warnings       report doubtful lines of the definition file on standard error first\n"
    "      --check-def FILE report every line of FILE that is ignored or likely misread, as\n"
    "                       FILE:LINE: message; with IMAGE also regions outside the image or span;\n"
    "                       writes no listing; exit 0 when clean, 1 with findings, 2 on usage errors\n"
    "  -h, --help           usage;  --version  the version\n";

std::optional<uint32_t> ParseHexOption(const std::string& strText)
{
    std::string_view s(strText);
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    if (s.empty())
        return std::nullopt;
    uint64_t nValue = 0;
    int nSignificant = 0;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        const int nDigit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (nValue != 0 || nDigit != 0)
            ++nSignificant;
        if (nSignificant > 8)
            return std::nullopt;
        nValue = nValue * 16 + static_cast<uint64_t>(nDigit);
    }
    return static_cast<uint32_t>(nValue);
}

namespace {

struct OptionName {
    char shortName;
    const char* longName;
    bool takesValue;
};

constexpr OptionName kOptions[] = {
    {'s', "start", true},  {'e', "end", true},    {'b', "base", true},  {'l', "little-endian", false},
    {'d', "def", true},    {'o', "output", true}, {'q', "quiet", false}, {'h', "help", false},
    {'\0', "version", false}, {'\0', "check-def", true}, {'\0', "symbols", true}, {'W', "warnings", false},
};

const OptionName* FindOption(std::string_view arg, std::string_view& inlineValue, bool& bHasInline)
{
    bHasInline = false;
    if (arg.substr(0, 2) == "--") {
        std::string_view name = arg.substr(2);
        if (const size_t eq = name.find('='); eq != std::string_view::npos) {
            inlineValue = name.substr(eq + 1);
            bHasInline = true;
            name = name.substr(0, eq);
        }
        for (const OptionName& o : kOptions)
            if (name == o.longName)
                return &o;
        return nullptr;
    }
    if (arg.size() >= 2 && arg[0] == '-') {
        for (const OptionName& o : kOptions) {
            if (o.shortName != '\0' && arg[1] == o.shortName) {
                if (arg.size() > 2) {
                    if (!o.takesValue)
                        return nullptr;
                    inlineValue = arg.substr(2);
                    bHasInline = true;
                }
                return &o;
            }
        }
    }
    return nullptr;
}

} // namespace

std::optional<CliOptions> ParseOptions(int argc, const char* const* argv, std::string& strError)
{
    CliOptions opts;
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (bOptionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            if (arg.empty()) {
                strError = "an empty IMAGE name";
                return std::nullopt;
            }
            if (!opts.strImage.empty()) {
                strError = "more than one IMAGE given: '" + std::string(arg) + "'";
                return std::nullopt;
            }
            opts.strImage = std::string(arg);
            continue;
        }
        if (arg == "--") {
            bOptionsEnded = true;
            continue;
        }
        std::string_view inlineValue;
        bool bHasInline = false;
        const OptionName* o = FindOption(arg, inlineValue, bHasInline);
        if (o == nullptr) {
            strError = "unknown option '" + std::string(arg) + "'";
            return std::nullopt;
        }
        const std::string strOption = std::string(arg.substr(0, arg.find('=')));
        std::string strValue;
        if (o->takesValue) {
            if (bHasInline) {
                strValue = std::string(inlineValue);
            } else if (i + 1 < argc) {
                strValue = argv[++i];
            } else {
                strError = "option " + strOption + " needs a value";
                return std::nullopt;
            }
        } else if (bHasInline) {
            strError = "option " + strOption + " takes no value";
            return std::nullopt;
        }
        // An empty file name names nothing: refused here rather than met
        // as a file that cannot be opened, or, for -o, as no listing at all.
        if (o->takesValue && strValue.empty() && o->shortName != 's' && o->shortName != 'e' && o->shortName != 'b') {
            strError = "option " + strOption + ": an empty file name";
            return std::nullopt;
        }
        auto hex = [&](uint32_t& nOut) {
            const std::optional<uint32_t> n = ParseHexOption(strValue);
            if (!n) {
                strError = "option " + strOption + ": '" + strValue +
                           "' is not a hexadecimal number of at most eight digits";
                return false;
            }
            nOut = *n;
            return true;
        };
        if (o->longName == std::string_view("check-def")) {
            opts.strCheckDef = strValue;
            continue;
        }
        if (o->longName == std::string_view("symbols")) {
            opts.symbolFiles.push_back(strValue);
            continue;
        }
        switch (o->shortName) {
        case 's':
            if (!hex(opts.nStart))
                return std::nullopt;
            break;
        case 'e': {
            uint32_t n = 0;
            if (!hex(n))
                return std::nullopt;
            opts.nEnd = n;
            break;
        }
        case 'b':
            if (!hex(opts.nBase))
                return std::nullopt;
            break;
        case 'l': opts.bLittleEndian = true; break;
        case 'd': opts.strDef = strValue; break;
        case 'o': opts.strOutput = strValue; break;
        case 'q': opts.bQuiet = true; break;
        case 'h': opts.bHelp = true; break;
        case 'W': opts.bWarnings = true; break;
        default: opts.bVersion = true; break;
        }
    }
    if (opts.bHelp || opts.bVersion)
        return opts;
    if (opts.strImage.empty() && !opts.strCheckDef) {
        strError = "no IMAGE given";
        return std::nullopt;
    }
    return opts;
}
