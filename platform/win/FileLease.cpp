#include "platform/win/FileLease.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winplat {

bool openNowhere(int folderFd, const char* name, const FileIdentity& identity) {
  // Without blocking: a pipe swapped in at the name would otherwise hold the open until a
  // writer came, and a lease that another holds would hold it until broken.
  const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info;
  // The kernel tells this process of an open that breaks the lease by a signal: SIGIO unless
  // it is told otherwise, whose default ends the process. SIGURG is ignored by default and
  // nothing in these programs handles it.
  const bool granted = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == identity.device &&
                       info.st_ino == identity.inode && ::fcntl(fd, F_SETSIG, SIGURG) == 0 &&
                       ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  // Closing the descriptor lets the lease go.
  ::close(fd);
  return granted;
}

}  // namespace winplat
