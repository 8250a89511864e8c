// An export's file, written as the listing and the source are: a temporary beside it, renamed over it once whole.
#pragma once

#include <functional>
#include <string>

namespace exports {

// write(fd) writes the whole file and returns 0 or an error number. A
// regular file (or a new one) is written as a hidden temporary beside it
// (beside its target, through a link), renamed over it only when complete
// and removed if a signal ends the run; a device is written where it is.
// False with the cause (strCause set by write, or the error's text).
bool WriteOutputFile(const std::string& strPath, const std::function<int(int fd, std::string& strCause)>& write,
                     std::string& strCause);

} // namespace exports
