// Temporary files written beside their final name and renamed over it once complete.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The final name a write to strPath lands on: a symlink's target, so that a
// listing reached through a link replaces the file, not the link.
std::string ResolveFinalPath(const std::string& strPath);

// Creates a new, hidden file ".NAME.PID.XXXXXX" in strFinal's folder (NAME
// cut when the whole would pass the 255 bytes a name may have), opened for
// writing with O_CLOEXEC and locked (flock) until closed, with the mode a
// file created under strFinal's name would get (0666 less the umask), or
// strFinal's own mode when it exists. Temporaries of strFinal left by a
// process that has ended (killed) are removed first, each reported in one
// line on standard error. Returns the descriptor and sets strTemp, or
// returns -1 with errno set.
int CreateTemporaryBeside(const std::string& strFinal, std::string& strTemp);

// Temporaries this process owns, removed when SIGINT, SIGTERM or SIGHUP ends
// it: the signal handler may only unlink, so the paths are kept in fixed
// slots. Register returns the slot (-1 when all are taken: the file is then
// only left behind after a signal).
int RegisterTemporary(const std::string& strPath);
void ForgetTemporary(int nSlot);
// Puts the complete temporary pszTemp in pszFinal's place, as rename does:
// at every instant pszFinal names a whole file, the old one or the new.
// Returns 0, or -1 with errno set.
int ReplaceByTemporary(const char* pszTemp, const char* pszFinal);
// Ends a write begun with CreateTemporaryBeside and RegisterTemporary: when
// nothing failed so far (nErrno 0) the temporary is renamed over strFinal,
// otherwise (or if the rename fails) it is removed, so that no half-written
// file is published. Returns the first error number, 0 on success.
int PublishTemporary(const std::string& strTemp, const std::string& strFinal, int nSlot, int nErrno);
// Installs the handlers; the signals then end the process as before, after
// the temporaries are gone. SIGXFSZ is ignored: a write past the file-size
// limit then fails as any other, and its output's temporary goes.
void RemoveTemporariesOnSignals();

// Writes a whole output file. A regular file (or a new one) is written as a
// hidden temporary beside it (beside its target, through a link), renamed
// over it only when complete and removed if a signal ends the run or write
// throws; a device or a pipe is written where it is. write(fd) writes the
// whole file and returns 0 or an error number. False with the cause
// (strCause set by write, or the error's text).
bool WriteThroughTemporary(const std::string& strPath, const std::function<int(int fd, std::string& strCause)>& write,
                           std::string& strCause);
// Writes nSize bytes at fd whatever the size of each write; 0 or an error number.
int WriteAllBytes(int fd, const char* p, size_t nSize);
