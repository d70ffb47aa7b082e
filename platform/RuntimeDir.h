#pragma once

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Platform {

// A runtime folder that was passed over, and why, for the log.
struct RefusedFolder {
    std::string path;
    std::string why;
};

// The folder for this user's runtime files (the single-instance lock and the
// instance socket). Every candidate must be a folder of the user's own that
// no one else may enter (mode 0700), or a link the user made to such a
// folder: another user's folder, or one that others may enter, would let
// them block the start or take the instance's socket. The candidates, in
// order: $XDG_RUNTIME_DIR when it is an absolute path; a private folder
// "<$TMPDIR or /tmp>/quorvalent-runtime-<uid>", created with mode 0700; and
// "<home>/.cache/quorvalent-runtime-<host>", which only the user can make.
// refused (when given) receives each candidate passed over. Empty, with the
// last error set, when there is none. Any thread.
std::string runtimeDir(std::vector<RefusedFolder>* refused = nullptr);

// The first candidate of runtimeDir, for messages that must name a folder
// when there is none. Any thread.
std::string runtimeDirCandidate();

// Who owns the file that st describes, as the checks see it; by default its
// st_uid. Tests give a folder to another user this way without the right
// to do so. Set before any other thread looks for the runtime folder.
using OwnerLookup = std::function<uid_t(const struct stat& st)>;
void setRuntimeOwnerLookup(OwnerLookup lookup);

} // namespace Platform
