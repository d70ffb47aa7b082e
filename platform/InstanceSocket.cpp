/*
 * Implements both ends of a local stream socket through which a later start talks to the running
 * instance. The server binds and listens at a path, accepts only peers of its own effective user,
 * and exchanges one 32-bit word per request and per reply. The Client connects, checks the
 * server's user, sends a word and waits for the answer. Words travel as four little-endian bytes,
 * and sends and receives do not wait, so a word not fully available at once counts as failure.
 */
#include "platform/InstanceSocket.h"

#include "platform/Error.h"
#include "platform/Poll.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace Platform::InstanceSocket {
namespace {

bool makeAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so on Linux, where it has 108 bytes, a
    // path of 108 characters or more is refused, as is an empty path.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        setLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Least significant byte first: 0x01020304 is sent as 04 03 02 01.
void putWord(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t getWord(const unsigned char* bytes) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

std::optional<ucred> peerCredentials(int fd) {
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return std::nullopt;
    return cred;
}

bool sendWord(int fd, uint32_t value) {
    unsigned char bytes[4];
    putWord(bytes, value);
    ssize_t n;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of a signal; a short send
    // also counts as failure.
    while ((n = ::send(fd, bytes, sizeof(bytes), MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 &&
           errno == EINTR) {
    }
    return n == sizeof(bytes);
}

std::optional<uint32_t> receiveWord(int fd) {
    unsigned char bytes[4];
    ssize_t n;
    // With MSG_DONTWAIT the call does not wait for all four bytes despite MSG_WAITALL, so a word
    // that has only partly arrived gives nothing.
    while ((n = recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT | MSG_WAITALL)) < 0 && errno == EINTR) {
    }
    if (n != sizeof(bytes))
        return std::nullopt;
    return getWord(bytes);
}

} // namespace

UniqueFd listen(const std::string& path, SocketFile* made) {
    sockaddr_un address;
    if (!makeAddress(path, address))
        return {};
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        setLastErrorFromErrno();
        return {};
    }
    // A socket file left at the path would make bind fail with EADDRINUSE, so it is removed first.
    unlink(path.c_str());
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        setLastErrorFromErrno();
        return {};
    }
    // Made with the umask's mode; nobody is accepted before listen, and the
    // server refuses other users' connections anyway.
    struct stat st {};
    if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        setLastErrorFromErrno();
        unlink(path.c_str());
        return {};
    }
    // The device and inode let remove tell this socket apart from one that a later instance bound
    // at the same path.
    if (made)
        *made = {st.st_dev, st.st_ino};
    return fd;
}

void remove(const std::string& path, const SocketFile& made) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == made.device &&
        st.st_ino == made.inode)
        unlink(path.c_str());
}

UniqueFd accept(int listenFd) {
    UniqueFd fd;
    int client;
    while ((client = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) < 0 &&
           errno == EINTR) {
    }
    if (client < 0)
        return fd;
    fd.reset(client);
    auto cred = peerCredentials(client);
    // Connections from other users, or from peers whose user cannot be read, are closed, and the
    // empty result carries errno EPERM.
    if (!cred || cred->uid != geteuid()) {
        fd.reset();
        errno = EPERM;
    }
    return fd;
}

std::optional<uint32_t> readRequest(int fd) {
    return receiveWord(fd);
}

bool writeReply(int fd, uint32_t answer) {
    return sendWord(fd, answer);
}

bool Client::connect(const std::string& path) {
    fd_.reset();
    foreign_.reset();
    sockaddr_un address;
    if (!makeAddress(path, address))
        return false;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        setLastErrorFromErrno();
        return false;
    }
    int rc;
    while ((rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address))) < 0 &&
           errno == EINTR) {
    }
    if (rc != 0) {
        setLastErrorFromErrno();
        return false;
    }
    // A server whose user cannot be read is not trusted, but is not said to
    // be another user's either.
    const auto cred = peerCredentials(fd.get());
    if (!cred) {
        setLastErrorFromErrno();
        return false;
    }
    // foreign_ keeps the other user's id; the reset at the start clears it on every attempt.
    if (cred->uid != owner_) {
        foreign_ = cred->uid;
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    fd_ = std::move(fd);
    return true;
}

bool Client::connected() const {
    if (!fd_.valid())
        return false;
    // Only POLLRDHUP is asked for, but poll also reports hang-up and error, so true means none of
    // these is pending; unread data does not count.
    pollfd watched{fd_.get(), POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) == 0;
}

pid_t Client::peerPid() const {
    auto cred = fd_.valid() ? peerCredentials(fd_.get()) : std::nullopt;
    return cred ? cred->pid : 0;
}

std::optional<uint32_t> Client::send(uint32_t message, int timeoutMs) {
    if (!fd_.valid() || !sendWord(fd_.get(), message))
        return std::nullopt;
    try {
        // A failed or throwing wait gives nothing; otherwise the reply is read without waiting.
        if (pollReadable({fd_.get()}, timeoutMs) < 0)
            return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return receiveWord(fd_.get());
}

} // namespace Platform::InstanceSocket
