/*
 * Closes and configures descriptors through POSIX calls.
 */
#include "fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace keldra::sim {

void Fd::reset(int fd) {
    if (_fd >= 0)
        ::close(_fd);
    _fd = fd;
}

bool setNonBlocking(int fd) {
    // The present flags are read first because F_SETFL replaces the whole set.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

const char *errnoText() { return std::strerror(errno); }

} // namespace keldra::sim
