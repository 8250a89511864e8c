// Whole-file input for the batch front end's definition and symbol files.
#include "cli/TextInput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadTextFile(const std::string& strPath, std::string& strText, std::string& strCause)
{
    strText.clear();
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        strCause = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        strCause = std::strerror(EISDIR);
        return false;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            strCause = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        strText.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}
