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
    if (!project::SameValues(again, manifest))
        std::abort();
    return 0;
}
