// The manifest read and written with yaml-cpp; every refusal names the line it is about.
#include "project/Manifest.h"

#include "project/Names.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace project {

namespace {

// A refusal on its way out of the reader: the line (1-based) and the message.
struct Refusal {
    int nLine;
    std::string strMessage;
};

int LineOf(const YAML::Node& node)
{
    const YAML::Mark mark = node.Mark();
    return mark.is_null() ? 0 : mark.line + 1;
}

// Leaves by an exception that ReadManifest catches, so the code behind a call may rely on the
// condition it checked.
[[noreturn]] void Refuse(const YAML::Node& node, std::string strMessage)
{
    throw Refusal{LineOf(node), std::move(strMessage)};
}

std::string ScalarOf(const YAML::Node& node, const std::string& strKey)
{
    // A key with nothing behind it is a null node, not a scalar, and is refused here. A quoted
    // empty string passes, so callers that need some text test for it themselves. A number such as
    // 5 passes too, as the text "5".
    if (!node.IsScalar())
        Refuse(node, "'" + strKey + "' must be a string");
    return node.Scalar();
}

// Hexadecimal with 0x, or decimal; nothing else (no sign, no octal).
uint64_t NumberOf(const YAML::Node& node, const std::string& strKey, uint64_t nMax)
{
    // A list or mapping becomes the empty text and so meets the same refusal as an empty value
    // below.
    const std::string strText = node.IsScalar() ? node.Scalar() : std::string();
    // "0x" alone has no digits and does not count as hexadecimal; its 'x' then fails the decimal
    // test. A leading zero changes nothing: "010" is ten.
    const bool bHex = strText.size() > 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X');
    const std::string strDigits = bHex ? strText.substr(2) : strText;
    const auto isDigit = [bHex](char c) {
        return bHex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                    : std::isdigit(static_cast<unsigned char>(c)) != 0;
    };
    if (strDigits.empty() || !std::all_of(strDigits.begin(), strDigits.end(), isDigit))
        Refuse(node, "'" + strKey + "' must be a number (decimal, or hexadecimal with 0x)");
    uint64_t n = 0;
    for (const char c : strDigits) {
        const unsigned nDigit = std::isdigit(static_cast<unsigned char>(c)) != 0
                                    ? c - '0'
                                    : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        // Tested before multiplying, so that n never passes nMax nor wraps. With nMax 4294967295,
        // the last digit of "4294967296" meets n = 429496729 against (4294967295 - 6) / 10 =
        // 429496728 and is refused; ending in 5 the limit is 429496729 and the number passes. nMax
        // must be at least 15, or the subtraction would wrap for a large hexadecimal digit.
        if (n > (nMax - nDigit) / (bHex ? 16 : 10))
            Refuse(node, "'" + strKey + "' is larger than " + std::to_string(nMax));
        n = n * (bHex ? 16 : 10) + nDigit;
    }
    return n;
}

// An empty list is accepted and gives an empty vector, the same as leaving the key out.
std::vector<std::string> StringsOf(const YAML::Node& node, const std::string& strKey)
{
    if (!node.IsSequence())
        Refuse(node, "'" + strKey + "' must be a list of strings");
    std::vector<std::string> values;
    for (const YAML::Node& item : node)
        values.push_back(ScalarOf(item, strKey));
    return values;
}

// Calls fn(key, value) for each entry of a mapping; a key not in allowed, or given twice, is refused.
template <typename Fn>
void ForEachKey(const YAML::Node& node, const std::string& strWhat, const std::set<std::string>& allowed, Fn fn)
{
    if (!node.IsMap())
        Refuse(node, strWhat + " must be a mapping of keys to values");
    std::set<std::string> seen;
    // Entries are handled in the order yaml-cpp iterates them, and the first refusal ends the
    // reading. As the keys may stand in any order, fn must not count on another key having been
    // seen; checks that need two keys belong after the call.
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (!it->first.IsScalar())
            Refuse(it->first, "a key of " + strWhat + " must be a string");
        const std::string& strKey = it->first.Scalar();
        // Known names are tested before repeated ones, so an unknown key given twice is reported
        // as unknown. The names in the message come in the set's sorted order, not the order in
        // which they were listed.
        if (allowed.count(strKey) == 0) {
            std::string strKnown;
            for (const std::string& s : allowed)
                strKnown += (strKnown.empty() ? "" : ", ") + s;
            Refuse(it->first, "unknown key '" + strKey + "' in " + strWhat + " (known: " + strKnown + ")");
        }
        if (!seen.insert(strKey).second)
            Refuse(it->first, "'" + strKey + "' is given twice in " + strWhat);
        fn(strKey, it->first, it->second);
    }
}

// Searched by text in ReadSegment and by value in WriteManifest, which uses the entry found
// without a further test: every format a Segment can hold needs its line here. The refusal in
// ReadSegment spells the same names out and has to be kept in step.
constexpr std::pair<gas::SegmentFormat, const char*> kFormats[] = {{gas::SegmentFormat::Raw, "raw"},
                                                                   {gas::SegmentFormat::ConsoleExe, "console-exe"},
                                                                   {gas::SegmentFormat::Elf, "elf"}};

// Reads the keys in whatever order they stand, noting which were given, and only then checks for
// missing keys and those rules that join several values. Rules between segments are left to
// ReadTop, which has the whole list.
Segment ReadSegment(const YAML::Node& node)
{
    Segment seg;
    seg.nLine = LineOf(node);
    // Separate flags, because the values cannot tell: 0 is a valid 'start' and a valid 'vram'.
    bool bStart = false, bEnd = false, bVram = false, bFile = false, bName = false;
    // Kept so that the range checks after the loop can name the line of 'end' instead of the
    // segment's first line.
    YAML::Node endNode;
    static const std::set<std::string> kKeys{"name", "file",       "format", "start",     "end",
                                             "vram", "byte_order", "def",    "overlay_of"};
    ForEachKey(node, "a segment", kKeys,
               [&](const std::string& strKey, const YAML::Node& key, const YAML::Node& value) {
                   if (strKey == "name") {
                       seg.strName = ScalarOf(value, strKey);
                       if (const std::string strProblem = SegmentNameProblem(seg.strName); !strProblem.empty())
                           Refuse(value, "segment name '" + seg.strName + "': " + strProblem);
                       bName = true;
                   } else if (strKey == "file") {
                       seg.strFile = ScalarOf(value, strKey);
                       if (seg.strFile.empty())
                           Refuse(value, "'file' must name the image");
                       seg.nFileLine = LineOf(value);
                       bFile = true;
                   } else if (strKey == "format") {
                       const std::string strFormat = ScalarOf(value, strKey);
                       const auto* it = std::find_if(std::begin(kFormats), std::end(kFormats),
                                                     [&](const auto& f) { return strFormat == f.second; });
                       if (it == std::end(kFormats))
                           Refuse(value, "'format' is '" + strFormat + "', not one of raw, console-exe, elf");
                       seg.format = it->first;
                   } else if (strKey == "start") {
                       // The limit passed to NumberOf makes the narrowing cast lossless.
                       seg.nStart = static_cast<uint32_t>(NumberOf(value, strKey, 0xFFFFFFFFu));
                       bStart = true;
                   } else if (strKey == "end") {
                       // 'end' is the offset just past the last byte, so its limit is one above
                       // the highest 'start': a range may include offset 0xFFFFFFFF.
                       seg.nEnd = NumberOf(value, strKey, 0x100000000ull);
                       endNode = value;
                       bEnd = true;
                   } else if (strKey == "vram") {
                       seg.nVram = static_cast<uint32_t>(NumberOf(value, strKey, 0xFFFFFFFFu));
                       bVram = true;
                   } else if (strKey == "byte_order") {
                       const std::string strOrder = ScalarOf(value, strKey);
                       if (strOrder != "big" && strOrder != "little")
                           Refuse(value, "'byte_order' is '" + strOrder + "', not big or little");
                       seg.bLittleEndian = strOrder == "little";
                   } else if (strKey == "overlay_of") {
                       seg.strOverlayOf = ScalarOf(value, strKey);
                       if (seg.strOverlayOf.empty())
                           Refuse(value, "'overlay_of' must name the segment the overlay is loaded beside");
                       // Only the text and its line are taken here. The segment it names may come
                       // later in the list, so OverlayProblem looks it up once all are read.
                       seg.nOverlayLine = LineOf(value);
                   } else {
                       // This last branch stands for 'def', the one name in kKeys without a test
                       // above. A key added to kKeys needs its own branch before this one, or its
                       // value would be taken as the definition file.
                       seg.strDef = ScalarOf(value, strKey);
                       if (seg.strDef.empty())
                           Refuse(value, "'def' must name the segment's definition file");
                       seg.nDefLine = LineOf(value);
                   }
                   (void)key;
               });
    // When several are missing, the first in this order is the one reported.
    const std::pair<bool, const char*> required[] = {
        {bName, "name"}, {bFile, "file"}, {bStart, "start"}, {bEnd, "end"}, {bVram, "vram"}};
    for (const auto& [bGiven, pszKey] : required)
        if (!bGiven)
            Refuse(node, std::string("the segment has no '") + pszKey + "'");
    // Refuses an empty range as well as a reversed one. The size computed as nEnd - nStart, here
    // and in OverlayProblem, is unsigned and would wrap without this.
    if (seg.nEnd <= seg.nStart)
        Refuse(endNode, "the segment's 'end' must be above its 'start'");
    // Added in 64 bits, as a 32-bit sum would wrap and pass. With 'vram' 0xFFFFF000, a size of
    // 0x1000 ends exactly at 0x100000000 and is accepted; 0x1001 is refused.
    if (uint64_t{seg.nVram} + (seg.nEnd - seg.nStart) > 0x100000000ull)
        Refuse(endNode, "segment '" + seg.strName + "' runs past address 0xFFFFFFFF, which no link can place");
    // With no 'def' line to point at, messages about the default name use the segment's own line.
    // WriteManifest writes the name out, so the flag is lost once a manifest is written and read
    // back; SameValues leaves it out of the comparison.
    if (seg.strDef.empty()) {
        seg.strDef = seg.strName + ".def";
        seg.nDefLine = seg.nLine;
        seg.bDefDefault = true;
    }
    return seg;
}

// Fills manifest as it goes, so a refusal leaves it half filled; ReadManifest empties it then. The
// checks across segments come last and build on one another: names are proved distinct before
// OverlayProblem looks segments up by name.
void ReadTop(const YAML::Node& root, Manifest& manifest)
{
    // A text with nothing in it, or only comments, loads as a null node. Tested first, since
    // ForEachKey would complain about a missing mapping instead.
    if (root.IsNull())
        Refuse(root, "the manifest is empty");
    bool bVersion = false, bSegments = false;
    static const std::set<std::string> kKeys{"vorentix", "cc", "cflags", "options", "segments"};
    ForEachKey(root, "the manifest", kKeys, [&](const std::string& strKey, const YAML::Node&, const YAML::Node& value) {
        if (strKey == "vorentix") {
            // Checked where the key stands, so a fault in a key above it is reported before the
            // version is.
            if (NumberOf(value, strKey, 0xFFFFFFFFu) != 1)
                Refuse(value, "this is a project of another version (this version reads 'vorentix: 1')");
            bVersion = true;
        } else if (strKey == "cc") {
            manifest.strCc = ScalarOf(value, strKey);
        } else if (strKey == "cflags") {
            manifest.strCflags = ScalarOf(value, strKey);
        } else if (strKey == "options") {
            static const std::set<std::string> kOptions{"symbols", "signatures"};
            ForEachKey(value, "'options'", kOptions,
                       [&](const std::string& strOption, const YAML::Node&, const YAML::Node& list) {
                           (strOption == "symbols" ? manifest.symbolFiles : manifest.signatures) =
                               StringsOf(list, strOption);
                       });
        } else {
            if (!value.IsSequence() || value.size() == 0)
                Refuse(value, "'segments' must be a list of one segment or more");
            for (const YAML::Node& item : value)
                manifest.segments.push_back(ReadSegment(item));
            bSegments = true;
        }
    });
    // Known only after the loop, as the key may stand anywhere in the mapping.
    if (!bVersion)
        Refuse(root, "no 'vorentix: 1' line: not a project manifest");
    if (!bSegments)
        Refuse(root, "no 'segments'");

    // Names become file and folder names: equal ones, or ones a file system that ignores
    // case takes for equal, would write over each other.
    std::map<std::string, const Segment*> names;
    for (const Segment& seg : manifest.segments) {
        // The map keeps pointers into manifest.segments, which must not grow from here on. On a
        // clash emplace leaves the earlier entry in place, and its line goes into the message:
        // "Main" after "main" is refused with "but for case".
        const auto [it, bNew] = names.emplace(FoldCase(seg.strName), &seg);
        if (!bNew)
            throw Refusal{seg.nLine, "segment name '" + seg.strName + "' is also that of the segment at line " +
                                         std::to_string(it->second->nLine) +
                                         (it->second->strName == seg.strName ? "" : " but for case")};
    }
    // With j below i each pair is tested once, and b is the later of the two, whose line the
    // refusal names.
    for (size_t i = 0; i < manifest.segments.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const Segment& a = manifest.segments[j];
            const Segment& b = manifest.segments[i];
            // The paths are compared as text after tidying, so "./a.bin" equals "a.bin"; the disk
            // is not consulted and links are not followed. Ranges exclude their end: 0 to 0x100
            // and 0x100 to 0x200 only touch, as 0x100 < 0x100 is false.
            if (std::filesystem::path(a.strFile).lexically_normal() ==
                    std::filesystem::path(b.strFile).lexically_normal() &&
                a.nStart < b.nEnd && b.nStart < a.nEnd)
                throw Refusal{b.nLine, "segment '" + b.strName + "' overlaps segment '" + a.strName + "' (line " +
                                           std::to_string(a.nLine) + ") in " + b.strFile};
        }
    if (const auto problem = OverlayProblem(manifest.segments)) {
        const Segment& seg = manifest.segments[problem->first];
        // The line of 'overlay_of' is the better one to name; the segment's own serves when that
        // value had no position.
        throw Refusal{seg.nOverlayLine != 0 ? seg.nOverlayLine : seg.nLine, problem->second};
    }
}

// Pads to eight digits, so 0x1000 is shown as 0x00001000, and grows beyond that when needed. The
// buffer has room for the longest result, "0x" with sixteen digits and the closing zero.
std::string HexAddress(uint64_t n)
{
    char sz[24];
    std::snprintf(sz, sizeof sz, "0x%08llX", static_cast<unsigned long long>(n));
    return sz;
}

// The emitter writes a string with a control character (a CR) as a plain scalar that reads
// back without it; quoted, it is escaped.
YAML::Emitter& Text(YAML::Emitter& out, const std::string& s)
{
    // The cast matters where char is signed: the bytes of a non-ASCII character are negative there
    // and would count as below 0x20.
    const bool bControl =
        std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    // The setting holds for the next value only, so it has to come directly before the string.
    if (bControl)
        out << YAML::DoubleQuoted;
    return out << s;
}

YAML::Emitter& Texts(YAML::Emitter& out, const std::vector<std::string>& list)
{
    out << YAML::BeginSeq;
    for (const std::string& s : list)
        Text(out, s);
    return out << YAML::EndSeq;
}

} // namespace

// Runs the checks on the raw text, then the parser, then ReadTop, and turns a Refusal or a
// yaml-cpp exception into "file:line: message". After a false return manifest is empty; on success
// strError is left as it was.
bool ReadManifest(const std::string& strText, const std::string& strFileName, Manifest& manifest, std::string& strError)
{
    manifest = {};
    try {
        // yaml-cpp reads a zero byte into a string and writes it back as no YAML reads it again.
        if (const size_t nZero = strText.find('\0'); nZero != std::string::npos)
            throw Refusal{static_cast<int>(
                              std::count(strText.begin(), strText.begin() + static_cast<std::ptrdiff_t>(nZero), '\n')) +
                              1,
                          "a zero byte, which is no text"};
        if (!IsUtf8(strText)) {
            int nLine = 1;
            // Tests one line at a time and stops at the first bad one. The text as a whole has
            // failed, and a line feed is never part of a longer UTF-8 character, so some line must
            // fail and end the loop. For a good first line and a stray byte in the second, nLine
            // ends as 2.
            for (size_t nFrom = 0; IsUtf8(strText.substr(nFrom, strText.find('\n', nFrom) - nFrom)); ++nLine)
                nFrom = strText.find('\n', nFrom) + 1;
            throw Refusal{nLine, "not UTF-8 text"};
        }
        ReadTop(YAML::Load(strText), manifest);
        return true;
    } catch (const Refusal& r) {
        strError = strFileName + ":" + std::to_string(std::max(r.nLine, 1)) + ": " + r.strMessage;
    } catch (const YAML::Exception& e) {
        // The bare msg is used, because what() adds a position of its own; the mark's line counts
        // from 0.
        strError = strFileName + ":" + std::to_string(e.mark.is_null() ? 1 : e.mark.line + 1) + ": " + e.msg;
    }
    // Reached only after a refusal: drops the settings and segments read before it.
    manifest = {};
    return false;
}

// Returns the index of the first offending segment and the message, leaving it to the caller to
// find a line for it. Assumes distinct names, and ranges whose end lies above their start.
// Overlays are compared with their main program only, not with each other, so several may share
// the same addresses.
std::optional<std::pair<size_t, std::string>> OverlayProblem(const std::vector<Segment>& segments)
{
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& seg = segments[i];
        if (seg.strOverlayOf.empty())
            continue;
        const std::string strWhat = "overlay '" + seg.strName + "'";
        // Matches the exact spelling: unlike the test for equal names, a difference in case counts
        // here.
        const auto itMain = std::find_if(segments.begin(), segments.end(),
                                         [&](const Segment& s) { return s.strName == seg.strOverlayOf; });
        // The second test catches an overlay that names itself, which the search finds like any
        // other segment.
        if (itMain == segments.end() || &*itMain == &seg)
            return std::make_pair(i, strWhat + " is of '" + seg.strOverlayOf +
                                         "', which is no other segment of the project");
        if (!itMain->strOverlayOf.empty())
            return std::make_pair(i, strWhat + " is of '" + itMain->strName + "', itself an overlay (of '" +
                                         itMain->strOverlayOf + "'): an overlay's main program is no overlay");
        if (seg.nVram % 4 != 0)
            return std::make_pair(i, strWhat + " loads at " + HexAddress(seg.nVram) +
                                         ", not a multiple of 4 (the address of its first instruction)");
        // Both ends are exclusive and held in 64 bits, as a segment may run up to 0x100000000. A
        // main program at 0x80010000 of size 0x8000 ends at 0x80018000: an overlay loaded there
        // passes, one at 0x80017FFC overlaps. The message prints the last address inside each
        // range, hence its minus one.
        const uint64_t nEnd = uint64_t{seg.nVram} + (seg.nEnd - seg.nStart);
        const uint64_t nMainEnd = uint64_t{itMain->nVram} + (itMain->nEnd - itMain->nStart);
        if (seg.nVram < nMainEnd && itMain->nVram < nEnd)
            return std::make_pair(i, strWhat + " (" + HexAddress(seg.nVram) + ".." + HexAddress(nEnd - 1) +
                                         ") overlaps its main program '" + itMain->strName + "' (" +
                                         HexAddress(itMain->nVram) + ".." + HexAddress(nMainEnd - 1) +
                                         "), which stays loaded: an overlay's range lies outside main's");
    }
    return std::nullopt;
}

// Compares what WriteManifest writes and leaves out line numbers and bDefDefault, which depend on
// how the file was laid out. File names are compared as plain text, and the order of lists and
// segments counts.
bool SameValues(const Manifest& a, const Manifest& b)
{
    const auto same = [](const Segment& x, const Segment& y) {
        return x.strName == y.strName && x.strFile == y.strFile && x.format == y.format && x.nStart == y.nStart &&
               x.nEnd == y.nEnd && x.nVram == y.nVram && x.bLittleEndian == y.bLittleEndian && x.strDef == y.strDef &&
               x.strOverlayOf == y.strOverlayOf;
    };
    // Given both end iterators, std::equal is false for lists of different length instead of
    // reading past the shorter.
    return a.strCc == b.strCc && a.strCflags == b.strCflags && a.symbolFiles == b.symbolFiles &&
           a.signatures == b.signatures &&
           std::equal(a.segments.begin(), a.segments.end(), b.segments.begin(), b.segments.end(), same);
}

// Writes the keys that ReadTop and ReadSegment read, so the two sides must change together: a key
// added here but not to their sets of known keys would make the result unreadable.
std::string WriteManifest(const Manifest& manifest)
{
    YAML::Emitter out;
    out << YAML::Comment("VORENTIX project: `vorentix-cli --split DIR` splits again from this file and the .def files")
        << YAML::Newline;
    out << YAML::BeginMap;
    // Must stay the number ReadTop accepts.
    out << YAML::Key << "vorentix" << YAML::Value << 1;
    Text(out << YAML::Key << "cc" << YAML::Value, manifest.strCc);
    Text(out << YAML::Key << "cflags" << YAML::Value, manifest.strCflags);
    // Empty lists are left out, and the whole mapping when both are; read back, the missing keys
    // give the same empty lists.
    if (!manifest.symbolFiles.empty() || !manifest.signatures.empty()) {
        out << YAML::Key << "options" << YAML::Value << YAML::BeginMap;
        if (!manifest.symbolFiles.empty())
            Texts(out << YAML::Key << "symbols" << YAML::Value, manifest.symbolFiles);
        if (!manifest.signatures.empty())
            Texts(out << YAML::Key << "signatures" << YAML::Value, manifest.signatures);
        out << YAML::EndMap;
    }
    out << YAML::Key << "segments" << YAML::Value << YAML::BeginSeq;
    for (const Segment& seg : manifest.segments) {
        const auto* format = std::find_if(std::begin(kFormats), std::end(kFormats),
                                          [&](const auto& f) { return seg.format == f.first; });
        out << YAML::BeginMap;
        // Written without Text, as SegmentNameProblem admits only letters, digits and '_', none of
        // which needs escaping.
        out << YAML::Key << "name" << YAML::Value << seg.strName;
        Text(out << YAML::Key << "file" << YAML::Value, seg.strFile);
        out << YAML::Key << "format" << YAML::Value << format->second;
        // Hex holds for one value, so it is repeated for each number. The emitter adds the 0x that
        // NumberOf needs to tell hexadecimal from decimal: 4096 is written as 0x1000.
        out << YAML::Key << "start" << YAML::Value << YAML::Hex << seg.nStart;
        out << YAML::Key << "end" << YAML::Value << YAML::Hex << seg.nEnd;
        out << YAML::Key << "vram" << YAML::Value << YAML::Hex << seg.nVram;
        out << YAML::Key << "byte_order" << YAML::Value << (seg.bLittleEndian ? "little" : "big");
        Text(out << YAML::Key << "def" << YAML::Value, seg.strDef);
        if (!seg.strOverlayOf.empty())
            out << YAML::Key << "overlay_of" << YAML::Value << seg.strOverlayOf;
        out << YAML::EndMap;
    }
    out << YAML::EndSeq << YAML::EndMap;
    return std::string(out.c_str()) + "\n";
}

// Returns an empty string for a usable name, otherwise the reason, which ReadSegment puts behind
// the name in its refusal.
std::string SegmentNameProblem(const std::string& strName)
{
    // The segment's .def is the longest name made from it at the top of the project.
    if (std::string strProblem = SymbolFileNameProblem(strName, 4); !strProblem.empty())
        return strProblem;
    if (!std::all_of(strName.begin(), strName.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }))
        return "a segment's name also names make targets and sections: letters, digits and '_' only";
    return {};
}

// Makes a name from an image's path: "in/my-image.v2.bin" gives "my_image_v2". Different files can
// give the same name ("a-b.bin" and "a_b.bin"), and nothing here tells them apart, while ReadTop
// refuses equal names.
std::string SegmentNameFromFile(const std::string& strPath)
{
    std::string strName = std::filesystem::path(strPath).stem().string();
    // Works byte by byte, so a character of several bytes becomes several underscores.
    for (char& c : strName)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_')
            c = '_';
    // A name may not begin with a digit if it is to serve as an identifier: "2nd.bin" gives
    // "seg_2nd". A path without a file name gives "seg_".
    if (strName.empty() || std::isdigit(static_cast<unsigned char>(strName[0])) != 0)
        strName = "seg_" + strName;
    // Cut after the prefix is added, so that the prefix counts towards the 64; the ending below
    // may still add four more.
    if (strName.size() > 64)
        strName.resize(64);
    if (!SegmentNameProblem(strName).empty())
        strName += "_seg"; // a C keyword
    return strName;
}

} // namespace project
