#include "platform/RuntimeDir.h"

#include "platform/Environment.h"
#include "platform/Error.h"
#include "platform/XdgDirs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Platform {
namespace {

OwnerLookup& ownerLookup() {
    static OwnerLookup lookup;
    return lookup;
}

uid_t ownerOf(const struct stat& st) {
    return ownerLookup() ? ownerLookup()(st) : st.st_uid;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string fallbackDir() {
    const std::string tmp = env::value("TMPDIR");
    return withoutTrailingSlashes(!tmp.empty() && tmp[0] == '/' ? tmp : "/tmp") +
           "/quorvalent-runtime-" + std::to_string(getuid());
}

// Home folders may be shared between computers; sockets and locks may not.
std::string homeFallbackDir() {
    const std::string home = withoutTrailingSlashes(xdg::home());
    char host[HOST_NAME_MAX + 1] = {};
    if (home.empty() || home[0] != '/' || gethostname(host, sizeof host - 1) != 0)
        return {};
    return home + "/.cache/quorvalent-runtime-" + host;
}

std::string failedWith(const char* what, int error) {
    setLastErrorFromErrno(error);
    return std::string(what) + " (" + std::strerror(error) + ")";
}

std::string refusedAs(std::string why) {
    setLastError(ERROR_ACCESS_DENIED);
    return why;
}

// Why the folder may not hold the runtime files; empty when it may. The
// user's own link in a folder that others share (sticky /tmp) cannot be
// replaced by them, so it is as safe as the folder it names.
std::string whyUnsafe(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return failedWith("it cannot be examined", errno);
    const uid_t me = geteuid();
    if (S_ISLNK(st.st_mode)) {
        if (ownerOf(st) != me)
            return refusedAs("it is a link that user " + std::to_string(ownerOf(st)) + " made");
        if (stat(path.c_str(), &st) != 0)
            return failedWith("it is a link to nothing usable", errno);
    }
    if (!S_ISDIR(st.st_mode))
        return refusedAs("it is not a folder");
    if (ownerOf(st) != me)
        return refusedAs("it belongs to user " + std::to_string(ownerOf(st)));
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return refusedAs(std::string("others have access to it (mode ") + mode + ")");
    }
    return {};
}

std::string makePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return failedWith("it cannot be made", errno);
    return whyUnsafe(path);
}

// Each candidate in turn: true when the folder is usable, else its refusal
// is noted.
bool accept(const std::string& path, std::string why, std::vector<RefusedFolder>* refused) {
    if (why.empty())
        return true;
    if (refused)
        refused->push_back({path, std::move(why)});
    return false;
}

std::string xdgRuntimeDir() {
    const std::string xdg = env::value("XDG_RUNTIME_DIR");
    return !xdg.empty() && xdg[0] == '/' ? xdg : std::string();
}

} // namespace

void setRuntimeOwnerLookup(OwnerLookup lookup) {
    ownerLookup() = std::move(lookup);
}

std::string runtimeDirCandidate() {
    const std::string xdg = xdgRuntimeDir();
    return xdg.empty() ? fallbackDir() : xdg;
}

std::string runtimeDir(std::vector<RefusedFolder>* refused) {
    // Not made when missing: the session makes it.
    const std::string xdg = xdgRuntimeDir();
    if (!xdg.empty() && accept(xdg, whyUnsafe(xdg), refused))
        return xdg;
    const std::string dir = fallbackDir();
    if (accept(dir, makePrivateFolder(dir), refused))
        return dir;
    const std::string home = homeFallbackDir();
    if (home.empty())
        return {};
    // ~/.cache is the usual place of caches; made private when it is new.
    const std::string cache = home.substr(0, home.rfind('/'));
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        accept(home, failedWith("its parent cannot be made", errno), refused);
        return {};
    }
    if (!accept(home, makePrivateFolder(home), refused))
        return {};
    return home;
}

} // namespace Platform
