/*
 * Implements the single-instance lock with flock on an open descriptor. The holder can also write
 * text into the locked file, which later starts read while the lock is still taken.
 */
#include "platform/InstanceLock.h"

#include "platform/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

InstanceLock::Result InstanceLock::acquire(const std::string& path) {
    // Any lock held before is dropped first, so a failed call leaves the object holding nothing.
    release();
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        setLastErrorFromErrno();
        return Failed;
    }
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return HeldByOther;
        if (errno != EINTR) {
            setLastErrorFromErrno();
            return Failed;
        }
    }
    fd_ = std::move(fd);
    inChild_.set(fd_.get());
    return Acquired;
}

bool InstanceLock::holds(const std::string& path) const {
    struct stat held {};
    struct stat named {};
    return fd_.valid() && fstat(fd_.get(), &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The truncate after the write cuts off what a longer earlier text left: "12345" rewritten as "9"
// leaves exactly "9".
bool InstanceLock::record(const std::string& text) {
    // Written in place: a new file renamed over this one would not carry the
    // lock.
    if (!fd_.valid() ||
        pwrite(fd_.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        ftruncate(fd_.get(), static_cast<off_t>(text.size())) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

std::optional<std::string> InstanceLock::heldText(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return std::nullopt;
    int rc;
    while ((rc = flock(fd.get(), LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // A shared lock is granted only when no one holds the exclusive one, so success here means
    // there is nothing to report. This descriptor's shared lock ends when fd closes on return.
    if (rc == 0 || errno != EWOULDBLOCK)
        return std::nullopt;
    std::string text(4096, '\0');
    const ssize_t n = pread(fd.get(), text.data(), text.size(), 0);
    // At most 4096 bytes are read, and a failed read gives an empty text rather than nothing.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

} // namespace Platform
