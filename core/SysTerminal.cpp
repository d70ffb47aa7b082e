/*
 * Builds command lines that run a program inside a terminal emulator, both for desktop entries
 * that ask for a terminal and for the user's text editor. inTerminal walks the known emulators in
 * order and wraps the command for the first one found in PATH. terminalCommand adds an error log
 * when none is found, while terminalEditor first picks the editor from the environment and reports
 * what is missing as error numbers without logging.
 */
#include "core/SysTerminal.h"

#include "core/Logger.h"
#include "core/SysCommandLine.h"
#include "core/SysEnv.h"
#include "platform/Environment.h"
#include "platform/Error.h"
#include "platform/TerminalEmulator.h"

namespace Sys {
namespace {

// The command line in the first terminal emulator found; empty when none is.
std::vector<std::string> inTerminal(const std::vector<std::string>& command) {
    for (const auto& terminal : Platform::TerminalEmulator::known()) {
        // Each emulator's program is looked up in PATH only; the found path, not the bare name,
        // goes into the command line.
        const wstr found = resolveExecutable(wstr::fromUtf8(terminal.program().c_str()), {}, {});
        if (!found.empty())
            return terminal.commandLine(wstr::toUtf8(found), command);
    }
    return {};
}

// The command line of $VISUAL, else $EDITOR, with its program found.
std::vector<wstr> environmentEditor() {
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const auto value = Platform::env::get(variable);
        std::vector<wstr> args;
        // An unset variable, or one that fails to split or splits to nothing, is passed over, so
        // an empty VISUAL still lets EDITOR count.
        if (!value || !splitCommandLine(args, wstr::fromUtf8(value->c_str())) || args.empty())
            continue;
        // Example: VISUAL="vim -p" yields the found path of vim followed by "-p"; if vim is not
        // found, EDITOR is tried next.
        args[0] = resolveExecutable(args[0], {}, {});
        if (!args[0].empty())
            return args;
    }
    return {};
}

} // namespace

std::vector<std::string> terminalCommand(const wstr& entry,
                                         const std::vector<std::string>& command) {
    auto line = inTerminal(command);
    if (!line.empty())
        return line;
    wstr tried;
    // The log names each emulator tried, joined as "a, b, c", so the user can see which ones were
    // looked for.
    for (const auto& terminal : Platform::TerminalEmulator::known())
        tried += (tried.empty() ? L"" : L", ") + wstr::fromUtf8(terminal.program().c_str());
    wstr message;
    logMessage(
        Logger::Error,
        wstr::format(message, L"No terminal emulator found to run {} (tried {})", entry, tried));
    return {};
}

uint32_t terminalEditor(std::vector<wstr>& command) {
    command.clear();
    const std::vector<wstr> editor = environmentEditor();
    if (editor.empty())
        return Platform::ERROR_NOT_FOUND;
    std::vector<std::string> narrow;
    for (const auto& arg : editor)
        narrow.push_back(wstr::toUtf8(arg));
    // The editor arguments are narrowed for the emulator's command line and widened back for the
    // caller.
    for (const auto& arg : inTerminal(narrow))
        command.push_back(wstr::fromUtf8(arg.c_str()));
    return command.empty() ? Platform::ERROR_NO_TERMINAL : Platform::ERROR_SUCCESS;
}

} // namespace Sys
