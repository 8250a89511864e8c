#include "gas/SplitWriter.h"
#include <cstdio>

namespace gas {

// A first cut: the files' names and the C file's lines are those of the real split, their
// text is not yet assembler that builds.
bool SplitSegment(const analysis::ImageView& image, const analysis::Result& result,
                  const std::vector<std::pair<uint32_t, std::string>>& userNames,
                  const std::vector<ForcedRegion>& regions, const SegmentSpec& spec, SegmentFiles& out,
                  std::string& strError)
{
    (void)image;
    (void)regions;
    (void)strError;
    out = {};
    const std::string strC = "src/" + spec.strName + ".c";
    std::string strCText = "#include \"include_asm.h\"\n\n";
    for (const analysis::Function& f : result.functions) {
        std::string strName;
        for (const auto& [nAddress, strUser] : userNames)
            if (nAddress == f.nStart && strName.empty())
                strName = strUser;
        if (strName.empty()) {
            char sz[16];
            std::snprintf(sz, sizeof sz, "func_%08X", f.nStart);
            strName = sz;
        }
        out.files.push_back({"asm/" + spec.strName + "/" + strName + ".s", "# " + strName + "\n", false});
        out.functions.push_back({f.nStart, f.nEnd - f.nStart, strName, strC});
        strCText += "INCLUDE_ASM(\"asm/" + spec.strName + "\", " + strName + ");\n";
    }
    out.files.push_back({strC, strCText, true});
    return true;
}

std::vector<ProjectFile> ProjectCommonFiles(const std::vector<SegmentSpec>& segments)
{
    (void)segments;
    return {{"Makefile", "all:\n", false}, {"include/include_asm.h", "#define INCLUDE_ASM(d, n)\n", false}};
}

} // namespace gas
