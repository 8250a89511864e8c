// Fuzzes the project manifest's reader with any bytes as vorentix.yaml.
#include "project/Manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A refused manifest says where ("FILE:LINE: message", the line within the text); an
// accepted one, written again, reads back to the same value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    project::Manifest manifest;
    std::string strError;
    if (!project::ReadManifest(strText, "m.yaml", manifest, strError)) {
        const unsigned long nLine = std::strtoul(strError.c_str() + 7, nullptr, 10);
        const auto nLines = static_cast<unsigned long>(std::count(strText.begin(), strText.end(), '\n')) + 1;
        if (!strError.starts_with("m.yaml:") || nLine == 0 || nLine > nLines)
            std::abort();
        return 0;
    }
    project::Manifest again;
    if (!project::ReadManifest(project::WriteManifest(manifest), "again.yaml", again, strError)) {
        std::fprintf(stderr, "%s\n", strError.c_str());
        std::abort();
    }
    const auto same = [](const project::Segment& a, const project::Segment& b) {
        return a.strName == b.strName && a.strFile == b.strFile && a.format == b.format && a.nStart == b.nStart &&
               a.nEnd == b.nEnd && a.nVram == b.nVram && a.bLittleEndian == b.bLittleEndian && a.strDef == b.strDef;
    };
    if (again.strCc != manifest.strCc || again.strCflags != manifest.strCflags ||
        again.symbolFiles != manifest.symbolFiles || again.signatures != manifest.signatures ||
        again.segments.size() != manifest.segments.size())
        std::abort();
    for (size_t i = 0; i < again.segments.size(); ++i)
        if (!same(again.segments[i], manifest.segments[i]))
            std::abort();
    return 0;
}
