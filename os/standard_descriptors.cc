// Closed standard descriptors filled with /dev/null (see standard_descriptors.h).
#include "os/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ravlet {

void OpenClosedStandardDescriptors() {
  // In ascending order: each open then gets the lowest free descriptor, the one wanted.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int mode = fd == STDOUT_FILENO ? O_RDONLY : O_RDWR;
    int opened = open("/dev/null", mode | O_NOCTTY);
    if (opened < 0) return;
    if (opened != fd) {
      // Another descriptor came free meanwhile: move the open file to the one wanted.
      (void)dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace ravlet
