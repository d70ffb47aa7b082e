/*
 * File permission helpers built on POSIX mode bits: clearing write bits, closing files and folders
 * to the group and others, and recognising runnable programs by their first bytes.
 */
#include "platform/FileMode.h"

#include "platform/Error.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool makeReadOnly(const std::string& path) {
    struct stat st {};
    // Clearing 0222 and masking with 07777 drops the file-type bits that stat adds, so a regular
    // file with mode 0100644 is set to 0444.
    if (stat(path.c_str(), &st) != 0 || chmod(path.c_str(), st.st_mode & ~0222 & 07777) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

bool keepFolderPrivate(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    if ((st.st_mode & 022) == 0)
        return true;
    if (st.st_uid != geteuid()) {
        errno = EPERM;
        return false;
    }
    // A chmod refused with EPERM still counts as success; any other failure returns false with
    // chmod's errno.
    return chmod(path.c_str(), 0700) == 0 || errno == EPERM;
}

bool isProgramFile(const std::string& path) {
    // Non-blocking: a FIFO must not hang the open.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return false;
    char head[4] = {};
    ssize_t n = pread(fd.get(), head, sizeof head, 0);
    if (n >= 4 && std::memcmp(head,
                              "\x7f"
                              "ELF",
                              4) == 0)
        return true;
    return n >= 2 && head[0] == '#' && head[1] == '!';
}

bool makePrivate(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    // Masking with 07700 keeps the owner's and the special bits, so 0644 becomes 0600.
    return (st.st_mode & 077) == 0 || fchmod(fd, st.st_mode & 07700) == 0;
}

} // namespace Platform
