#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Wstr.h"

namespace Sys {

// The command line that runs `command` in the first terminal emulator of
// Platform::TerminalEmulator::known() found in PATH. Empty when there is
// none, after logging an error naming `entry`, what asked for the terminal.
// Any thread.
std::vector<std::string> terminalCommand(const wstr& entry,
                                         const std::vector<std::string>& command);

// The command line that opens files (appended to it) in the editor that
// $VISUAL, else $EDITOR, names. These variables name editors that run in a
// terminal, so it runs in the terminal emulator that terminalCommand finds.
// A variable that is empty, cannot be split or names no program found (a
// bare name is looked up in PATH) is passed over. Returns 0 with the command
// line; ERROR_NOT_FOUND when neither variable names an editor, and
// ERROR_NO_TERMINAL when one does but no terminal emulator is found (nothing
// is logged: the caller tells the user). Any thread.
uint32_t terminalEditor(std::vector<wstr>& command);

} // namespace Sys
