/*
 * Starts files, programs, desktop entries and URLs as detached children, and looks up URL scheme
 * handlers and icon locations. shellExecute checks the verb, file and folder, resolves the path
 * with locate, and hands it to launch. launch chooses between the editor, a desktop entry, a
 * direct program run and xdg-open. These routes end in spawn or fail, so the returned error is
 * also stored as the platform's last error. urlSchemeHandler tries schemes in order through
 * schemeHandler, which reads the mimeapps defaults and the desktop entries they name.
 */
#include "core/SysShell.h"

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "core/Logger.h"
#include "core/Path.h"
#include "core/SysCommandLine.h"
#include "core/SysEnv.h"
#include "core/SysFile.h"
#include "core/SysTerminal.h"
#include "core/TextLocale.h"
#include "platform/DesktopEntry.h"
#include "platform/Error.h"
#include "platform/FileMode.h"
#include "platform/MimeApps.h"
#include "platform/Spawn.h"
#include "platform/XdgDirs.h"

namespace Sys {
namespace {

using Narrow = std::vector<std::string>;

// Error returns here pass through fail, so the returned value and the platform's last error agree,
// including ERROR_SUCCESS after a good spawn.
uint32_t fail(uint32_t error) {
    Platform::setLastError(error);
    return error;
}

// As a desktop starts programs: in the user's home unless a folder is named,
// never in whatever folder the launcher itself was started from.
std::string workingFolder(const wstr& folder) {
    // A folder from the caller or from an entry's Path is used as given; otherwise home is taken
    // only when it exists as a directory, and an empty string is passed on when it does not.
    if (!folder.empty())
        return wstr::toUtf8(folder);
    const wstr home = wstr::fromUtf8(Platform::xdg::home().c_str());
    return !home.empty() && isDirectory(home) == 1 ? wstr::toUtf8(home) : std::string();
}

uint32_t spawn(const std::string& program, const Narrow& argv, const wstr& folder, bool search) {
    // search selects whether spawnDetached looks the program up in PATH; a nonzero rc is an errno
    // value, converted to the platform's error number.
    int rc = Platform::spawnDetached(program, argv, workingFolder(folder), search);
    return rc == 0 ? fail(Platform::ERROR_SUCCESS) : fail(Platform::errorFromErrno(rc));
}

Narrow narrowAll(const std::vector<wstr>& args) {
    Narrow out;
    for (const auto& arg : args)
        out.push_back(wstr::toUtf8(arg));
    return out;
}

// Parameters hold no program name: split them behind a stand-in for one.
std::vector<wstr> splitParameters(const wstr& parameters) {
    std::vector<wstr> args;
    // Example: parameters `a "b c"` become `x a "b c"`, which splits into x, a and b c; dropping
    // the first leaves a and b c. Empty parameters split to just x, so the result is an empty
    // list.
    splitCommandLine(args, L"x " + parameters);
    if (!args.empty())
        args.erase(args.begin());
    return args;
}

bool isUrl(const wstr& text) {
    size_t colon = text.find(L':');
    // A scheme needs at least two characters before the colon and must start with a letter, so
    // "mailto:me" passes while "c:file" and "/tmp/a:b" do not.
    if (colon == wstr::npos || colon < 2 || !iswalpha_l(wint_t(text[0]), textLocale()))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        wchar_t c = text[i];
        // iswalnum_l may accept non-ASCII letters in the text locale, so c > 0x7F rejects them and
        // keeps the scheme ASCII.
        if (!(iswalnum_l(wint_t(c), textLocale()) || c == L'+' || c == L'-' || c == L'.') ||
            c > 0x7F)
            return false;
    }
    return true;
}

uint32_t openWithDesktop(const wstr& target) {
    // search is true so xdg-open is found through PATH; its absence (file not found) becomes
    // ERROR_NO_ASSOCIATION, which openFailureText turns into a settings hint.
    uint32_t rc = spawn("xdg-open", {"xdg-open", wstr::toUtf8(target)}, {}, true);
    return rc == Platform::ERROR_FILE_NOT_FOUND ? fail(ERROR_NO_ASSOCIATION) : rc;
}

uint32_t runProgram(const wstr& program, const std::vector<wstr>& args, const wstr& folder) {
    Narrow argv = narrowAll(args);
    // argv[0] is the program path itself; search is false because the path already came from
    // locate and must not be looked up again.
    argv.insert(argv.begin(), wstr::toUtf8(program));
    return spawn(argv.front(), argv, folder, false);
}

uint32_t editFile(const wstr& file) {
    std::vector<wstr> command;
    const uint32_t error = terminalEditor(command);
    // No editor variable names a program, so the file goes to the desktop opener;
    // ERROR_NO_TERMINAL, by contrast, is returned so the caller can tell the user.
    if (error == Platform::ERROR_NOT_FOUND)
        return openWithDesktop(file);
    if (error)
        return fail(error);
    command.push_back(file);
    // The command starts with the terminal program's found path and ends with the file, so no PATH
    // search is needed.
    return spawn(wstr::toUtf8(command.front()), narrowAll(command), {}, false);
}

bool isKnownVerb(const wstr& verb) {
    // An empty verb, "open" and "explore" all take the same route through launch; only "edit"
    // changes it.
    return verb.empty() || wstr::indexIn(verb, {L"open", L"explore", L"edit"}) >= 0;
}

// A path as given, or a bare program name found in PATH (never in the
// current folder, where anyone may have left a program of that name); empty
// when neither.
wstr locate(const wstr& file, struct stat& st) {
    // Any '/' makes the text a path, a relative one being resolved by stat against the current
    // folder; st is filled so launch can inspect the file type and mode.
    if (file.find(L'/') != wstr::npos)
        return stat(wstr::toUtf8(file).c_str(), &st) == 0 ? file : wstr();
    wstr found = resolveExecutable(file, {}, {});
    return !found.empty() && stat(wstr::toUtf8(found).c_str(), &st) == 0 ? found : wstr();
}

wstr withoutPrefix(wstr text) {
    wstr::trimLeft(text);
    if (!text.empty() && text.front() == L'@')
        text.erase(0, 1);
    return text;
}

// The first of the scheme's default applications whose program is found.
bool schemeHandler(const wstr& scheme, wstr& command, wstr* icon, const std::vector<wstr>& folders,
                   const std::vector<wstr>& extensions) {
    std::string mimeType =
        "x-scheme-handler/" + wstr::toUtf8(wstr::lowerCopy(wstr::trimCopy(scheme)));
    // Entries that fail to load or whose program cannot be resolved are skipped, so a broken first
    // default does not hide a working second one.
    for (const auto& file : Platform::mimeapps::defaultApplications(mimeType)) {
        Platform::DesktopEntry entry;
        if (!entry.load(file))
            continue;
        std::vector<wstr> args;
        for (const auto& arg : entry.execArguments("%1"))
            args.push_back(wstr::fromUtf8(arg.c_str()));
        command = resolveCommandLine(joinArguments(args), folders, extensions);
        if (command.empty())
            continue;
        if (icon) {
            *icon = wstr::trimCopy(wstr::fromUtf8(entry.value("Icon").c_str()));
            if (icon->empty())
                wstr::format(*icon, L"@{},0", firstArgument(command));
        }
        return true;
    }
    return false;
}

uint32_t launch(const wstr& path, const struct stat& st, const wstr& parameters, const wstr& verb,
                const wstr& folder, bool followLinks);

bool isBelow(const std::filesystem::path& file, const std::string& folder) {
    if (folder.empty())
        return false;
    // Appending "" adds a trailing separator, so "/usr/share/applications" matches
    // "/usr/share/applications/x.desktop" but not "/usr/share/applications-old/x.desktop".
    const auto root = (std::filesystem::path(folder) / "").lexically_normal().string();
    return file.string().starts_with(root);
}

// Desktops run an entry that the user installed or marked executable; one
// that was merely downloaded or unpacked somewhere is not trusted.
bool isTrustedEntry(const wstr& file, const struct stat& st) {
    // Any one execute bit, whether for owner, group or others, is enough.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return true;
    std::error_code error;
    // Normalizing the absolute path removes "." and ".." parts, so "apps/../x.desktop" is compared
    // by its lexical location rather than its spelling.
    const auto path = std::filesystem::absolute(wstr::toUtf8(file), error).lexically_normal();
    if (error)
        return false;
    const std::string dataHome = Platform::xdg::dataHome();
    // An unset data home yields an empty folder, which isBelow never matches.
    if (isBelow(path, dataHome.empty() ? dataHome : dataHome + "/applications"))
        return true;
    for (const auto& dir : Platform::xdg::dataDirs())
        if (isBelow(path, dir + "/applications"))
            return true;
    return false;
}

uint32_t refuseEntry(const wstr& file) {
    wstr text;
    logMessage(Logger::Warning,
               wstr::format(text,
                            L"Not running the desktop entry {}: it is neither executable nor in "
                            L"an applications folder",
                            file));
    return fail(Platform::ERROR_ACCESS_DENIED);
}

// Runs one command of a desktop entry: its program, in a terminal when the
// entry asks for one; a command naming no program (a document, another
// entry) only opens that, so entries cannot send us round in circles.
uint32_t runEntryCommand(const wstr& file, Narrow command, bool terminal, const wstr& folder) {
    struct stat st;
    // The program name may hold environment variables; after expansion, a bare name is looked up
    // in PATH only.
    wstr program = locate(expandEnvVars(wstr::fromUtf8(command.front().c_str())), st);
    if (program.empty())
        return fail(Platform::ERROR_FILE_NOT_FOUND);
    // Anything but a regular program file goes to xdg-open instead of back through launch, which
    // keeps one entry from running another.
    if (!S_ISREG(st.st_mode) || !Platform::isProgramFile(wstr::toUtf8(program)))
        return openWithDesktop(program);
    // The found path replaces the name so the spawn below needs no PATH search.
    command.front() = wstr::toUtf8(program);
    if (terminal)
        command = terminalCommand(file, command);
    // terminalCommand returns an empty line, after logging, when no terminal emulator exists.
    if (command.empty())
        return fail(Platform::ERROR_FILE_NOT_FOUND);
    return spawn(command.front(), command, folder, false);
}

// Runs what a desktop entry stands for, with the parameters as the files of
// its Exec line; a link entry opens its URL.
uint32_t runDesktopEntry(const wstr& file, const wstr& parameters, const wstr& folder) {
    Platform::DesktopEntry entry;
    // An entry that cannot be loaded still gets a chance with xdg-open.
    if (!entry.load(wstr::toUtf8(file)))
        return openWithDesktop(file);
    if (entry.value("Type") == "Link") {
        std::string url = entry.value("URL");
        return openWithDesktop(url.empty() ? file : wstr::fromUtf8(url.c_str()));
    }
    // The parameters, split as a command line, fill the entry's file field codes; an entry that
    // yields no command is handed to xdg-open.
    const auto commands = entry.commands(narrowAll(splitParameters(parameters)));
    if (commands.empty())
        return openWithDesktop(file);
    const wstr workDir =
        folder.empty() ? expandEnvVars(wstr::fromUtf8(entry.value("Path").c_str())) : folder;
    // Commands run in order and the first failure stops the rest; commands already started keep
    // running.
    for (const auto& command : commands)
        if (uint32_t error =
                runEntryCommand(file, command, entry.value("Terminal") == "true", workDir))
            return error;
    return fail(Platform::ERROR_SUCCESS);
}

uint32_t launch(const wstr& path, const struct stat& st, const wstr& parameters, const wstr& verb,
                const wstr& folder, bool followLinks) {
    bool regular = S_ISREG(st.st_mode);
    // Checked first, so "edit" opens even a desktop entry or a program in the editor rather than
    // running it.
    if (regular && wstr::equals(verb, L"edit", false))
        return editFile(path);
    if (regular && followLinks && Path::hasExtension(path, L"desktop"))
        return isTrustedEntry(path, st) ? runDesktopEntry(path, parameters, folder)
                                        : refuseEntry(path);
    // Folders, other non-regular files and documents that are not programs all fall through to
    // xdg-open.
    if (regular && Platform::isProgramFile(wstr::toUtf8(path)))
        return runProgram(path, splitParameters(parameters), folder);
    return openWithDesktop(path);
}

} // namespace

uint32_t shellExecute(const wstr& file, const wstr& parameters, const wstr& verb,
                      const wstr& folder) {
    // Checks run cheapest first: the verb, an empty name, the folder, then the lookup on disk.
    if (!isKnownVerb(verb))
        return fail(Platform::ERROR_NOT_SUPPORTED);
    if (file.empty())
        return fail(Platform::ERROR_FILE_NOT_FOUND);
    if (!folder.empty() && isDirectory(folder) != 1)
        return fail(Platform::ERROR_DIRECTORY);
    struct stat st;
    wstr path = locate(file, st);
    if (path.empty())
        return isUrl(file) ? openWithDesktop(file) : fail(Platform::ERROR_FILE_NOT_FOUND);
    return launch(path, st, parameters, verb, folder, true);
}

IconLocation parseIconLocation(const wstr& location) {
    IconLocation result;
    wstr text = withoutPrefix(location);
    if (text.empty())
        return result;
    // Example: "@tool,exe,2" becomes "tool,exe" with index 2, then "tool.exe"; "pic,big" keeps its
    // whole text as the path, with index 0.
    size_t comma = text.rfind(L',');
    if (comma != wstr::npos && wstr::isInteger(text.substr(comma + 1))) {
        result.index = static_cast<int32_t>(wstr::toInt64(text.substr(comma + 1)));
        text.erase(comma);
    }
    if (wstr::endsWithAny(text, {L",cpl", L",dll", L",exe"}) >= 0)
        text[text.size() - 4] = L'.';
    if (text.find(L'%') != wstr::npos)
        expandEnvVarsInPlace(text);
    result.path = std::move(text);
    return result;
}

bool urlSchemeHandler(wstr& command, const std::vector<wstr>& schemes, wstr* icon,
                      const std::vector<wstr>& folders, const std::vector<wstr>& extensions) {
    // Outputs are cleared before the search and again after a miss, so false comes with both
    // empty.
    command.clear();
    if (icon)
        icon->clear();
    for (const auto& scheme : schemes) {
        if (schemeHandler(scheme, command, icon, folders, extensions))
            return true;
    }
    command.clear();
    if (icon)
        icon->clear();
    return false;
}

} // namespace Sys
