// The ".bin" rule shared by the dialog and the batch front end.
#include "job/FileNames.h"

#include <string_view>

std::string BaseName(const std::string& strImage)
{
    constexpr std::string_view kBin = ".bin";
    if (strImage.size() >= kBin.size() && std::string_view(strImage).substr(strImage.size() - kBin.size()) == kBin)
        return strImage.substr(0, strImage.size() - kBin.size());
    return strImage;
}
