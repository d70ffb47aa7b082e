#pragma once

#include <string>

namespace Platform {

// Takes every write permission off the file, as the read-only attribute of
// a desktop file system does. False, with the last error set, on failure.
// Any thread.
bool makeReadOnly(const std::string& path);

// Takes the group's and others' permissions off the open file, so that what
// the program writes stays the user's whatever the umask or an earlier
// version left. False, with errno set, on failure. Any thread.
bool makePrivate(int fd);

// A folder that the group or others may write into lets them plant names
// (links) where the program writes. Such a folder of the user's own is made
// private (0700); true then, and for a folder no one else may write into.
// False, with errno EPERM, for such a folder of another user, and with the
// errno of a failed check. A file system without permissions (FAT), where
// the mount decides who may write, keeps its folder as it is. Any thread.
bool keepFolderPrivate(const std::string& path);

// True for a regular file with an execute bit that the system can run: an
// ELF binary or a script with a "#!" line. Media without permissions (FAT,
// exFAT, NTFS, many network mounts) mark every file executable, so the bit
// alone says nothing. Any thread.
bool isProgramFile(const std::string& path);

} // namespace Platform
