/*
 * Tests Sys::shellExecute, Sys::parseIconLocation and Sys::urlSchemeHandler by starting real child
 * processes. The ShellExecute fixture puts shell scripts built from kMarkerScript in a temporary
 * bin folder. Through ScopedEnv it points PATH, HOME and QV_MARKER into temporary folders. A
 * launched script proves what ran by writing the marker file, which run() waits for, reads and
 * deletes. Tests that expect nothing to start end by checking that no marker exists. The
 * UrlSchemeHandler fixture builds an XDG tree of desktop entries and mimeapps.list files and
 * checks the command and icon read from it.
 */
#include "core/SysShell.h"

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/Error.h"
#include "tests/core/ScopedEnv.h"
#include "tests/support/LogRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using qvtest::waitFor;
using Lines = std::vector<std::string>;

// Converts the path's native bytes, read as UTF-8, into the wstr that the Sys functions take.
wstr wide(const fs::path& path) {
    return wstr::fromUtf8(path.c_str());
}

// Records its folder and its arguments, one a line, in $QV_MARKER (written
// beside and renamed, so the file appears complete), and whether descriptor
// 200 was inherited.
const char* const kMarkerScript = "#!/bin/sh\n"
                                  "{ pwd; echo \"$(basename \"$0\")\";"
                                  " if [ -e /proc/$$/fd/200 ]; then echo fd200; fi;"
                                  " for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
                                  " > \"$QV_MARKER.tmp\" && mv \"$QV_MARKER.tmp\" \"$QV_MARKER\"\n";

// getline strips each newline. A missing or unreadable file gives an empty list rather than an
// error.
Lines readLines(const fs::path& file) {
    std::ifstream in(file);
    Lines lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Our children that have ended but were not reaped.
int zombieChildren() {
    // The name field of /proc/<pid>/stat may hold spaces and parentheses, so parsing starts after
    // the last ')'. In "123 (a b) Z 456 ...", skipping ") " leaves "Z 456 ...", which gives state
    // Z and ppid 456. Entries that are not processes have no readable stat and are skipped.
    int zombies = 0;
    std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat))
            continue;
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state, ppid;
        fields >> state >> ppid;
        zombies += state == "Z" && ppid == self;
    }
    return zombies;
}

// Each test starts with tool and xdg-open scripts in bin, an empty home and work folder, and
// VISUAL and EDITOR unset, so edit tests begin with no editor chosen.
class ShellExecute : public ::testing::Test {
protected:
    void SetUp() override {
        // xdg-open is a marker script too, so anything opened rather than run shows up as the name
        // "xdg-open" followed by the target.
        script("tool");
        script("xdg-open");
        // The space in "sub folder" checks that a working folder containing a space is used
        // intact.
        fs::create_directories(work.path() / "sub folder");
        env.set("PATH", bin.str() + ":/usr/bin:/bin")
            .set("HOME", home.str())
            .set("QV_MARKER", marker().string())
            .unset("VISUAL")
            .unset("EDITOR");
    }

    fs::path script(const std::string& name) {
        fs::path file = bin.write(name, kMarkerScript);
        // Replaces the mode with owner read, write and execute only, which makes the script
        // runnable.
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    fs::path marker() const { return out.path() / "marker"; }

    // The marker's lines once it has appeared.
    Lines run() {
        // The script writes a .tmp file and renames it, so once the marker exists it is complete.
        // Removing it lets the next launch in the same test be told apart. On timeout the
        // expectation fails and the result is empty.
        EXPECT_TRUE(waitFor([&] { return fs::exists(marker()); })) << "no marker";
        Lines lines = readLines(marker());
        fs::remove(marker());
        return lines;
    }

    qvtest::TempDir bin, work, out, home;
    qvtest::ScopedEnv env;
};

TEST_F(ShellExecute, RunsAProgramWithSplitParametersInItsFolder) {
    wstr folder = wide(work.path() / "sub folder");
    // The C++ literal gives one "two words" a\\"b c". Two backslashes before a quote become one
    // backslash, and the quote opens a quoted run, which gives the argument a\b c.
    ASSERT_EQ(Sys::shellExecute(wide(bin.path() / "tool"), L"one \"two words\" a\\\\\"b c\"", L"",
                                folder),
              0u);
    EXPECT_EQ(run(),
              (Lines{(work.path() / "sub folder").string(), "tool", "one", "two words", "a\\b c"}));
    // A successful launch leaves lastError at zero.
    EXPECT_EQ(Platform::lastError(), 0u);
}

// Without a folder of its own a program runs in the user's home, as a
// desktop starts it, not in whatever folder the launcher was started from.
TEST_F(ShellExecute, BareNamesAreFoundInPathAndRunInTheHome) {
    // If the home were the current folder, the first marker line could not tell the two apart.
    ASSERT_NE(fs::current_path(), home.path());
    ASSERT_EQ(Sys::shellExecute(L"tool", L"x", L"open"), 0u);
    Lines lines = run();
    // The three lines are the folder, the script name and the single argument. No fd200 line
    // appears.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], home.str());
    EXPECT_EQ(lines[2], "x");
}

// Started from a folder holding programs named like those of PATH (or like
// none), a bare name never runs the folder's own, even with "." in PATH.
TEST_F(ShellExecute, BareNamesAreNeverTakenFromTheCurrentFolder) {
    qvtest::TempDir here;
    // One name shadows PATH's tool, one exists only here, and one is a document. Each writes
    // "planted" to the marker if it is ever run.
    for (const char* name : {"tool", "only-here", "notes.txt"}) {
        const fs::path planted = here.write(name, "#!/bin/sh\necho planted > \"$QV_MARKER\"\n");
        fs::permissions(planted, fs::perms::owner_all);
    }
    const fs::path saved = fs::current_path();
    // The folder is restored before any expectation, so a failing check cannot leave later tests
    // in the planted folder.
    fs::current_path(here.path());
    env.set("PATH", ".:" + bin.str() + ":/usr/bin:/bin");
    const uint32_t onPath = Sys::shellExecute(L"tool");
    const uint32_t onlyHere = Sys::shellExecute(L"only-here");
    const uint32_t document = Sys::shellExecute(L"notes.txt");
    fs::current_path(saved);
    EXPECT_EQ(onPath, 0u);
    EXPECT_EQ(run(), (Lines{home.str(), "tool"})) << "PATH's program, not the planted one";
    EXPECT_EQ(onlyHere, Platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(document, Platform::ERROR_FILE_NOT_FOUND);
    // run() removed the marker written by PATH's tool. A new marker would mean a planted script
    // ran.
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(ShellExecute, DocumentsFoldersAndUrlsGoToXdgOpen) {
    fs::path document = work.write("notes.txt", "text");
    // A file, a folder, a URL containing a space and a mailto address. Each must reach xdg-open as
    // one argument.
    const std::vector<wstr> targets = {wide(document), wide(work.path()),
                                       L"https://example.org/?q=a b",
                                       L"mailto:someone@example.org"};
    for (const auto& target : targets) {
        // The parameters are dropped when opening. The expected lines hold only the target.
        ASSERT_EQ(Sys::shellExecute(target, L"ignored", L"open"), 0u);
        EXPECT_EQ(run(), (Lines{home.str(), "xdg-open", wstr::toUtf8(target)}));
    }
    // The verb explore on a folder also opens it through xdg-open.
    ASSERT_EQ(Sys::shellExecute(wide(work.path()), L"", L"explore"), 0u);
    EXPECT_EQ(run().back(), work.str());
}

// Media without permissions mark every file executable: only a real
// program (ELF or "#!") is run, anything else is opened.
TEST_F(ShellExecute, ExecutableDocumentsAreOpenedNotRun) {
    // The contents are a PDF header, a lone '#' that is not "#!", and nothing. None is a program,
    // so owner execute permission alone does not make them run.
    for (const char* content : {"%PDF-1.4 report", "#", ""}) {
        fs::path document = work.write("report.pdf", content);
        fs::permissions(document, fs::perms::owner_all);
        ASSERT_EQ(Sys::shellExecute(wide(document), L"", L"open"), 0u) << content;
        EXPECT_EQ(run(), (Lines{home.str(), "xdg-open", document.string()})) << content;
    }
}

// The verb "edit": the editor of $VISUAL, else $EDITOR (one whose program is
// found), runs in the terminal emulator that Terminal=true entries get;
// without either, xdg-open opens the file; without a terminal, nothing runs
// and the error says so, with nothing logged (the caller tells the user).
TEST_F(ShellExecute, EditRunsTheUsersEditorInATerminal) {
    const fs::path document = work.write("config.ini", "[x]");
    const std::string editor = script("my-editor").string();
    const std::string tool = (bin.path() / "tool").string();
    script("x-terminal-emulator");
    // The EDITOR value is split into words. Its program is resolved to a full path through PATH,
    // and "--wait" goes before the document.
    env.set("EDITOR", "my-editor --wait");
    ASSERT_EQ(Sys::shellExecute(wide(document), L"", L"edit"), 0u);
    EXPECT_EQ(run(),
              (Lines{home.str(), "x-terminal-emulator", "-e", editor, "--wait", document.string()}));

    // VISUAL takes precedence over EDITOR. The verb matches regardless of case.
    env.set("VISUAL", "tool");
    ASSERT_EQ(Sys::shellExecute(wide(document), L"", L"EDIT"), 0u);
    EXPECT_EQ(run(), (Lines{home.str(), "x-terminal-emulator", "-e", tool, document.string()}));

    // A VISUAL whose program is not found falls back to EDITOR.
    env.set("VISUAL", "no-such-editor");
    ASSERT_EQ(Sys::shellExecute(wide(document), L"", L"edit"), 0u);
    EXPECT_EQ(run(),
              (Lines{home.str(), "x-terminal-emulator", "-e", editor, "--wait", document.string()}));

    // With PATH limited to bin, no terminal elsewhere on the system can be found once this one is
    // removed.
    env.set("PATH", bin.str());
    fs::remove(bin.path() / "x-terminal-emulator");
    qvtest::LogRecords log;
    // Unlike desktop entries with Terminal=true, edit reports ERROR_NO_TERMINAL and logs nothing.
    EXPECT_EQ(Sys::shellExecute(wide(document), L"", L"edit"), Platform::ERROR_NO_TERMINAL);
    EXPECT_EQ(Platform::lastError(), Platform::ERROR_NO_TERMINAL);
    EXPECT_TRUE(log.all().empty());
    EXPECT_FALSE(fs::exists(marker()));

    // With no editor set, edit opens the document like open does.
    env.unset("VISUAL").unset("EDITOR").set("PATH", bin.str() + ":/usr/bin:/bin");
    ASSERT_EQ(Sys::shellExecute(wide(document), L"", L"edit"), 0u);
    EXPECT_EQ(run(), (Lines{home.str(), "xdg-open", document.string()}));
}

TEST_F(ShellExecute, DesktopEntriesRunTheirProgram) {
    // The Path key sets the working folder. The parameter "extra" takes the place of %U.
    fs::path entry = work.write("tool.desktop", "[Desktop Entry]\nType=Application\n"
                                                "Exec=tool --from-entry %U\nPath=" +
                                                    work.str() + "\n");
    // Adding owner execute permission is what lets an entry outside the applications folders run.
    fs::permissions(entry, fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_EQ(Sys::shellExecute(wide(entry), L"extra", L""), 0u);
    EXPECT_EQ(run(), (Lines{work.str(), "tool", "--from-entry", "extra"}));

    // A Type=Link entry opens its URL. Only the last marker line, the URL handed to xdg-open, is
    // checked.
    fs::path url =
        work.write("site.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
    fs::permissions(url, fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_EQ(Sys::shellExecute(wide(url)), 0u);
    EXPECT_EQ(run().back(), "https://example.org");
}

// A downloaded entry is not run: only one the user made executable or one in
// an applications folder of the XDG data folders (subfolders included) is.
TEST_F(ShellExecute, OnlyTrustedDesktopEntriesRun) {
    qvtest::TempDir data, system;
    // A data folder that does not exist comes first in XDG_DATA_DIRS and must be passed over
    // without stopping the search.
    env.set("XDG_DATA_HOME", data.str()).set("XDG_DATA_DIRS", "/nowhere:" + system.str());
    struct Row {
        const char* name;
        fs::path entry;
        fs::perms mode;
        bool runs;
    };
    const fs::perms plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read;
    // The refused rows look like trusted paths. "applicationsX" only shares the prefix, and
    // "applications/../b.desktop" names the folder but resolves outside it. shellExecute gets the
    // path as written, while the file is created at its normalised form.
    const Row rows[] = {
        {"0644 among downloads", work.path() / "report.pdf.desktop", plain, false},
        {"0644 beside an applications folder", data.path() / "applicationsX/a.desktop", plain,
         false},
        {"0644 climbing out of one", data.path() / "applications/../b.desktop", plain, false},
        {"0744 among downloads", work.path() / "tool.desktop", plain | fs::perms::owner_exec, true},
        {"0644 in the user's applications", data.path() / "applications/c.desktop", plain, true},
        {"0644 below a system one", system.path() / "applications/sub/d.desktop", plain, true},
    };
    // The folder must exist so the third row's "applications/.." resolves on disk.
    fs::create_directories(data.path() / "applications");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directories(row.entry.lexically_normal().parent_path());
        std::ofstream(row.entry.lexically_normal())
            << "[Desktop Entry]\nType=Application\nExec=tool ran \"" << row.name << "\"\n";
        // permissions replaces the whole mode, so each file has exactly the row's mode.
        fs::permissions(row.entry.lexically_normal(), row.mode);
        if (!row.runs) {
            EXPECT_EQ(Sys::shellExecute(wide(row.entry)), Platform::ERROR_ACCESS_DENIED);
            continue;
        }
        ASSERT_EQ(Sys::shellExecute(wide(row.entry)), 0u);
        EXPECT_EQ(run(), (Lines{home.str(), "tool", "ran", row.name}));
    }
    // A refused entry would have written the marker, and only accepted rows remove it through
    // run().
    EXPECT_FALSE(fs::exists(marker())) << "a refused entry ran after all";
}

// Typed parameters are the files of the Exec line, each argument kept whole.
TEST_F(ShellExecute, DesktopEntriesTakeParametersAsTheirFiles) {
    fs::path entry = work.write("tool.desktop", "[Desktop Entry]\nType=Application\n"
                                                "Exec=\"tool\" --in=%f \"a \\\\\\\\ b\" 5%%\n");
    fs::permissions(entry, fs::perms::owner_exec, fs::perm_options::add);
    // The quoted parameter is one file, so "my file" stays a single argument.
    ASSERT_EQ(Sys::shellExecute(wide(entry), L"\"my file\"", L""), 0u);
    EXPECT_EQ(run(), (Lines{home.str(), "tool", "--in=my file", "a \\ b", "5%"}));

    // Field codes alone name no program without files: the entry is opened
    // as a document instead.
    fs::path bare = work.write("bare.desktop", "[Desktop Entry]\nType=Application\nExec=%U\n");
    fs::permissions(bare, fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_EQ(Sys::shellExecute(wide(bare)), 0u);
    EXPECT_EQ(run(), (Lines{home.str(), "xdg-open", bare.string()}));
}

// Terminal=true: the program runs in the first terminal emulator found.
TEST_F(ShellExecute, TerminalEntriesRunInATerminal) {
    // The program runs in the Path folder, with the full path of tool after -e.
    fs::path entry = work.write("vi.desktop", "[Desktop Entry]\nType=Application\nTerminal=true\n"
                                              "Exec=tool %F\nPath=" +
                                                  work.str() + "\n");
    fs::permissions(entry, fs::perms::owner_exec, fs::perm_options::add);
    script("xterm");
    ASSERT_EQ(Sys::shellExecute(wide(entry), L"\"a b\" c"), 0u);
    const std::string tool = (bin.path() / "tool").string();
    EXPECT_EQ(run(), (Lines{work.str(), "xterm", "-e", tool, "a b", "c"}));
    // With both terminals present, x-terminal-emulator is chosen, following the order shown in the
    // log message below.
    script("x-terminal-emulator");
    ASSERT_EQ(Sys::shellExecute(wide(entry), L"c"), 0u);
    EXPECT_EQ(run(), (Lines{work.str(), "x-terminal-emulator", "-e", tool, "c"}));

    // None: an error in the log names the entry, and nothing runs.
    env.set("PATH", bin.str());
    fs::remove(bin.path() / "xterm");
    fs::remove(bin.path() / "x-terminal-emulator");
    qvtest::LogRecords log;
    // Unlike edit, a terminal entry fails with ERROR_FILE_NOT_FOUND and logs one error naming the
    // entry.
    EXPECT_EQ(Sys::shellExecute(wide(entry), L"c"), Platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(
        log.matching(Logger::Error, L"No terminal emulator found to run " + wide(entry) +
                                        L" (tried x-terminal-emulator, gnome-terminal, konsole, "
                                        L"xfce4-terminal, mate-terminal, xterm)")
            .size(),
        1u);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(ShellExecute, ChildrenInheritNoDescriptorAndAreReaped) {
    int pipeFds[2];
    // The marker script prints fd200 if /proc shows descriptor 200 open in the child.
    ASSERT_EQ(pipe(pipeFds), 0); // deliberately without close-on-exec
    // dup2 gives the copy no close-on-exec flag, so it leaks unless shellExecute closes extra
    // descriptors.
    ASSERT_EQ(dup2(pipeFds[0], 200), 200);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Sys::shellExecute(wide(bin.path() / "tool"), L"", L""), 0u);
        Lines lines = run();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "fd200"), 0);
    }
    close(200);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Ended but unreaped children show as zombies of this process. waitFor allows reaping to
    // happen after shellExecute returns.
    EXPECT_TRUE(waitFor([] { return zombieChildren() == 0; }));
}

TEST_F(ShellExecute, Failures) {
    fs::path program = bin.path() / "tool";
    struct Case {
        const char* name;
        wstr file;
        wstr verb;
        wstr folder;
        uint32_t error;
    };
    // Each case must return its error and leave the same value in lastError. A folder argument
    // that is a regular file gives ERROR_DIRECTORY.
    const Case cases[] = {
        {"runas", wide(program), L"runas", L"", Platform::ERROR_NOT_SUPPORTED},
        {"properties", wide(program), L"properties", L"", Platform::ERROR_NOT_SUPPORTED},
        {"missing file", wide(work.path() / "missing"), L"", L"", Platform::ERROR_FILE_NOT_FOUND},
        {"unknown bare name", L"no-such-program", L"", L"", Platform::ERROR_FILE_NOT_FOUND},
        {"empty file", L"", L"", L"", Platform::ERROR_FILE_NOT_FOUND},
        {"folder that is a file", wide(program), L"", wide(program), Platform::ERROR_DIRECTORY},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sys::shellExecute(c.file, L"", c.verb, c.folder), c.error) << c.name;
        EXPECT_EQ(Platform::lastError(), c.error) << c.name;
    }
    // With no xdg-open anywhere on PATH, a URL has nothing to open it and gets
    // Sys::ERROR_NO_ASSOCIATION, a code from Sys rather than Platform.
    fs::remove(bin.path() / "xdg-open");
    env.set("PATH", bin.str());
    EXPECT_EQ(Sys::shellExecute(L"https://example.org"), Sys::ERROR_NO_ASSOCIATION);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST(ParseIconLocation, Cases) {
    qvtest::ScopedEnv env;
    env.set("QV_ICONS", "/usr/share/qv");
    struct Case {
        const wchar_t* text;
        const wchar_t* path;
        int32_t index;
    };
    // Leading spaces and '@' are dropped and %VAR% is expanded. A last comma followed by a number,
    // spaces allowed, becomes the index. In a name without '/', a comma before text turns into a
    // dot. Commas elsewhere in a path stay. In "/a/x,1,2" only the last number is the index.
    const Case cases[] = {
        {L"", L"", 0},
        {L"   @", L"", 0},
        {L"  @%QV_ICONS%/shell32.dll,-3", L"/usr/share/qv/shell32.dll", -3},
        {L"/icons/app.png", L"/icons/app.png", 0},
        {L"/icons/app.ico,2", L"/icons/app.ico", 2},
        {L"/icons/app.ico, 7 ", L"/icons/app.ico", 7},
        {L"imageres,dll", L"imageres.dll", 0},
        {L"control,CPL,4", L"control.CPL", 4},
        {L"/a,b/icon.png", L"/a,b/icon.png", 0},
        {L"/a/report, final.png", L"/a/report, final.png", 0},
        {L"/a/x,1,2", L"/a/x,1", 2},
    };
    for (const auto& c : cases) {
        Sys::IconLocation location = Sys::parseIconLocation(c.text);
        EXPECT_EQ(location.path, c.path) << c.text;
        EXPECT_EQ(location.index, c.index) << c.text;
    }
}

// The browser and mailer scripts exist on PATH, but not-installed does not. mimeapps.list in the
// XDG data folder maps http and mailto to entries. XDG_CURRENT_DESKTOP is unset so the session's
// desktop has no effect on the lookup.
class UrlSchemeHandler : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"browser", "mailer"}) {
            fs::path program = root.write(std::string("bin/") + name, "#!/bin/sh\n");
            fs::permissions(program, fs::perms::owner_all);
        }
        env.set("PATH", (root.path() / "bin").string())
            .set("HOME", (root.path() / "home").string())
            .set("XDG_CONFIG_HOME", (root.path() / "config").string())
            .set("XDG_CONFIG_DIRS", (root.path() / "etc").string())
            .set("XDG_DATA_HOME", (root.path() / "data").string())
            .set("XDG_DATA_DIRS", (root.path() / "share").string())
            .unset("XDG_CURRENT_DESKTOP");
        root.write(
            "share/applications/browser.desktop",
            "[Desktop Entry]\nType=Application\nExec=browser --new-window %u\nIcon=web-browser\n");
        root.write("share/applications/mail.desktop",
                   "[Desktop Entry]\nType=Application\nExec=\"mailer\" --compose=%U %i %c\n");
        root.write("share/applications/broken.desktop",
                   "[Desktop Entry]\nType=Application\nExec=not-installed %u\n");
        root.write("share/applications/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=browser.desktop\n"
                   "x-scheme-handler/mailto=mail.desktop\n");
    }
    wstr program(const char* name) const { return wide(root.path() / "bin" / name); }

    qvtest::TempDir root;
    qvtest::ScopedEnv env;
};

TEST_F(UrlSchemeHandler, ReadsTheDefaultApplication) {
    wstr command, icon;
    ASSERT_TRUE(Sys::urlSchemeHandler(command, {L"http"}, &icon));
    // The program becomes a full path and %u becomes %1.
    EXPECT_EQ(command, program("browser") + L" --new-window %1");
    EXPECT_EQ(icon, L"web-browser");

    ASSERT_TRUE(Sys::urlSchemeHandler(command, {L"MAILTO"}, &icon));
    EXPECT_EQ(command, program("mailer") + L" --compose=%1");
    // With no Icon key, the icon is "@<program>,0", the form parseIconLocation reads. A scheme
    // matches regardless of case.
    EXPECT_EQ(icon, L"@" + program("mailer") + L",0");
    EXPECT_TRUE(Sys::urlSchemeHandler(command, {L"mailto"}, nullptr));
}

TEST_F(UrlSchemeHandler, UserChoiceComesFirstAndMissingHandlersArePassedOver) {
    // The user's list in XDG_CONFIG_HOME is consulted before the data folders. gone.desktop has no
    // file and broken.desktop names a program not on PATH, so both are passed over for
    // mail.desktop.
    root.write("config/mimeapps.list",
               "[Added Associations]\nx-scheme-handler/http=mail.desktop\n"
               "[Default Applications]\n"
               "x-scheme-handler/http=gone.desktop;broken.desktop;mail.desktop\n");
    wstr command;
    ASSERT_TRUE(Sys::urlSchemeHandler(command, {L"http"}, nullptr));
    EXPECT_EQ(command, program("mailer") + L" --compose=%1");

    // Schemes are tried in order. ftp has only a broken handler and gopher has none, so http's
    // handler from the data folder wins and replaces the stale icon.
    root.write("config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/ftp=broken.desktop\n");
    wstr icon = L"stale";
    ASSERT_TRUE(Sys::urlSchemeHandler(command, {L"ftp", L"gopher", L"http"}, &icon));
    EXPECT_EQ(command, program("browser") + L" --new-window %1");
    EXPECT_EQ(icon, L"web-browser");

    // On failure both outputs are cleared.
    EXPECT_FALSE(Sys::urlSchemeHandler(command, {L"ftp", L"gopher"}, &icon));
    EXPECT_TRUE(command.empty());
    EXPECT_TRUE(icon.empty());
}

} // namespace
