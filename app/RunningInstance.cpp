#include "app/RunningInstance.h"

#include "core/Format.h"

// Another user's server is no instance of ours: nothing goes to it, and the
// start does not take its silence for the absence of an instance.
bool SocketRunningInstance::refusedAnswer(const std::string& path) {
    const auto uid = client_.foreignUid();
    if (!uid)
        return false;
    unreachable_ = formatNarrow(
        "Another user (uid {}) answers at {}: that is not your Quorvalent; nothing was sent.", *uid,
        path);
    return true;
}

bool SocketRunningInstance::find() {
    unreachable_.clear();
    if (!socketPath_.empty() && client_.connect(socketPath_))
        return true;
    if (!socketPath_.empty() && refusedAnswer(socketPath_))
        return false;
    const auto holder = holder_ ? holder_() : std::nullopt;
    if (!holder)
        return false;
    // The pid tells the holder from another instance that took its socket
    // path since.
    if (holder->pid > 0 && client_.connect(holder->socketPath) && client_.peerPid() == holder->pid)
        return true;
    if (holder->pid > 0 && refusedAnswer(holder->socketPath))
        return false;
    unreachable_ = holder->pid > 0
                       ? formatNarrow("Quorvalent already runs as process {} with this profile ({} "
                                      "is held), but does not answer at {}.",
                                      holder->pid, holder->lockPath, holder->socketPath)
                       : formatNarrow("Quorvalent is starting with this profile ({} is held) and "
                                      "does not answer yet.",
                                      holder->lockPath);
    return false;
}

uint32_t SocketRunningInstance::processId() {
    return static_cast<uint32_t>(client_.peerPid());
}

// The process is the server only while the server still holds the
// connection after the pidfd was opened: an id whose server has ended may
// name another process by now, and that one must never be killed.
bool SocketRunningInstance::openProcess() {
    const pid_t pid = client_.peerPid();
    if (pid > 0 && process_.open(pid) && client_.connected())
        return true;
    process_ = Platform::Process();
    return false;
}

void SocketRunningInstance::send(uint32_t message) {
    client_.send(message, answerTimeoutMs);
}

RunningInstance::WaitResult SocketRunningInstance::waitForExit(uint32_t timeoutMs) {
    switch (process_.wait(static_cast<int>(timeoutMs))) {
    case Platform::Process::Ended:
        return Ended;
    case Platform::Process::TimedOut:
        return TimedOut;
    default:
        return Failed;
    }
}

bool SocketRunningInstance::terminate() {
    return process_.kill();
}
