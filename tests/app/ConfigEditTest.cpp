/*
 * Tests the editor-launching component: how an editor is recognized from its file name, the
 * command lines and Notepad2 window placements built for it, which configuration files are
 * prepared for a request, how the editor is chosen from the settings or the environment, and how
 * the background worker behaves when requests overlap. The fake host lays out install and profile
 * folders in a temporary directory, and the fake package serves resource layers and default text.
 * The gated host and the gated message box stop the worker at chosen points, so a test can make a
 * second request at a known moment. Shell scripts stand in for editors and openers; they append
 * their arguments to a file that the test polls until it is filled.
 */
#include "app/ConfigEdit.h"

#include "core/Hash.h"
#include "core/MessageBox.h"
#include "core/Path.h"
#include "core/SysInfo.h"
#include "tests/core/ScopedEnv.h"
#include "tests/support/LogRecords.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

wstr w(const fs::path& path) {
    // Converts through UTF-8, the form the code under test takes its paths in.
    return wstr::fromUtf8(path.string().c_str());
}

// Writes the file and gives the owner read, write and execute, so it can be started as a program.
// The default content is a bare shell script that does nothing.
fs::path writeExecutable(const qvtest::TempDir& dir, const std::string& relative,
                         const std::string& content = "#!/bin/sh\n") {
    auto path = dir.write(relative, content);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::string readText(const fs::path& path) {
    // A missing file yields an empty string, so polls may read a calls file before any script has
    // created it.
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writable(const fs::path& path) {
    // Checks only the owner's write bit; this is how a read-only copy is recognized.
    return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

// Polls a condition until it holds or the time is up.
bool eventually(const std::function<bool()>& condition, milliseconds limit = seconds(30)) {
    // The condition is checked every 10 ms.
    return qvtest::waitFor(condition, limit, milliseconds(10));
}

// A package whose resource layers and default text the test sets directly. A text left empty
// (nullopt) means the package has no default file.
class FakePackage : public ConfigEdit::Package {
public:
    FakePackage(uint32_t id, wstr name) : id_(id), name_(std::move(name)) {}
    uint32_t id() const override { return id_; }
    wstr name() const override { return name_; }
    // Records which resource was asked for, so a test can check the name that was derived.
    std::vector<VDir::EntryInfo> resourceInfo(const wstr& resource) override {
        asked = resource;
        return layers;
    }
    // Returns the same text for any name and fails the test if the size limit passed is not the
    // component's own limit.
    std::optional<std::string> readTextResource(const wstr&, uint64_t limit) override {
        EXPECT_EQ(limit, ConfigEdit::resourceSizeLimit);
        return text;
    }

    std::vector<VDir::EntryInfo> layers;
    std::optional<std::string> text;
    wstr asked;

private:
    uint32_t id_;
    wstr name_;
};

// An install and profile tree in a temporary folder.
class FakeHost : public ConfigEdit::Host {
public:
    // Creates only the default, local and user-profile folders; the profile folder exists because
    // it is the parent of the user folder. Nothing is created at the program path.
    explicit FakeHost(const qvtest::TempDir& dir) {
        const wstr root = w(dir.path());
        f.install = root;
        f.program = Path::combine(root, L"bin/x64/quorvalent");
        f.defaultApp = Path::combine(root, L"default/App");
        f.local = Path::combine(root, L"local");
        f.profile = Path::combine(root, L"profile");
        f.profileUser = Path::combine(f.profile, L"User");
        fs::create_directories(wstr::toUtf8(f.defaultApp));
        fs::create_directories(wstr::toUtf8(f.local));
        fs::create_directories(wstr::toUtf8(f.profileUser));
    }
    const DataFs::Folders& folders() const override { return f; }
    // An empty result means no editor is configured, so the environment decides.
    std::optional<std::pair<wstr, bool>> editorSetting() override { return setting; }
    bool hasPackageManager() override { return packageManager; }
    // An unknown id gives null, the case a request for a missing package meets.
    std::shared_ptr<ConfigEdit::Package> findPackage(uint32_t id) override {
        auto it = packages.find(id);
        return it == packages.end() ? nullptr : it->second;
    }

    DataFs::Folders f;
    std::optional<std::pair<wstr, bool>> setting;
    bool packageManager = true;
    std::map<uint32_t, std::shared_ptr<FakePackage>> packages;
};

// A message box service that holds the thread that shows a box until the
// test lets it go.
class GateBox : public MessageBox {
public:
    // The text and the calling thread's kernel id are recorded before the event is set, so a test
    // woken by the event already sees them. The call then blocks until the gate opens, and it
    // always answers OK.
    int show(const wstr& text, const wstr&, uint32_t) override {
        {
            std::lock_guard lock(mutex_);
            shown_.push_back(text);
            threads_.push_back(gettid());
        }
        shownEvent.set();
        gate.wait(Platform::INFINITE);
        return IDOK;
    }
    std::vector<wstr> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    // The kernel ids of the threads that showed the boxes.
    std::vector<pid_t> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

    Event shownEvent{true};
    Event gate{false};

private:
    std::mutex mutex_;
    std::vector<wstr> shown_;
    std::vector<pid_t> threads_;
};

// Holds the worker at its nth look at the folders (1: as it starts, before
// it takes the queued requests; 2: preparing the first request's files)
// until the test lets it go.
class GatedHost : public FakeHost {
public:
    GatedHost(const qvtest::TempDir& dir, int holdAt) : FakeHost(dir), holdAt_(holdAt) {}
    // Only calls from threads other than the one that built the host are counted; the test
    // thread's own reads never trip the hold. The counter is atomic and mutable because this const
    // method runs on the worker while the test thread waits. Once the hold has passed, later calls
    // go straight through, because the counter never equals holdAt_ again.
    const DataFs::Folders& folders() const override {
        if (std::this_thread::get_id() != testThread_ && ++workerLooks_ == holdAt_) {
            reached.set();
            gate.wait(Platform::INFINITE);
        }
        return f;
    }

    Event reached{false};
    Event gate{false};

private:
    // Captured at construction, so the host must be built on the test thread.
    const std::thread::id testThread_ = std::this_thread::get_id();
    const int holdAt_;
    mutable std::atomic<int> workerLooks_ = 0;
};

} // namespace

// in is the kind passed to recognize and out the kind it returns. Names it does not know keep the
// passed kind, as with gedit and code. Known names win over it regardless of letter case or
// extension: notepad becomes Plain even when MultiFile was passed. A sublime_text with no subl
// beside it counts as MultiFile.
TEST(ConfigEdit, EditorsAreKnownByTheirFileName) {
    qvtest::TempDir dir;
    struct Row {
        const char* file;
        ConfigEdit::EditorKind in;
        ConfigEdit::EditorKind out;
    };
    const std::vector<Row> rows = {
        {"Notepad2.exe", ConfigEdit::MultiFile, ConfigEdit::Notepad2},
        {"notepad2", ConfigEdit::Plain, ConfigEdit::Notepad2},
        {"atom.cmd", ConfigEdit::Plain, ConfigEdit::Atom},
        {"atom", ConfigEdit::Plain, ConfigEdit::Atom},
        {"ATOM.EXE", ConfigEdit::Plain, ConfigEdit::Atom},
        {"subl", ConfigEdit::Plain, ConfigEdit::Sublime},
        {"subl.exe", ConfigEdit::Plain, ConfigEdit::Sublime},
        {"alone/sublime_text", ConfigEdit::Plain, ConfigEdit::MultiFile},
        {"notepad.exe", ConfigEdit::MultiFile, ConfigEdit::Plain},
        {"notepad", ConfigEdit::MultiFile, ConfigEdit::Plain},
        {"notepad++.exe", ConfigEdit::Plain, ConfigEdit::MultiFile},
        {"pn", ConfigEdit::Plain, ConfigEdit::MultiFile},
        {"pspad.exe", ConfigEdit::Plain, ConfigEdit::MultiFile},
        {"gedit", ConfigEdit::Plain, ConfigEdit::Plain},
        {"code", ConfigEdit::MultiFile, ConfigEdit::MultiFile},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // Each row checks that recognize leaves the path and the further argument as they were.
        std::vector<wstr> args{w(writeExecutable(dir, row.file)), L"--flag"};
        const wstr path = args[0];
        EXPECT_EQ(ConfigEdit::recognize(args, row.in, L"Notepad2.exe"), row.out);
        EXPECT_EQ(args[0], path);
        EXPECT_EQ(args[1], L"--flag");
    }
}

// When subl lies beside sublime_text, recognize changes the first argument to subl.
TEST(ConfigEdit, SublimeTextIsStartedThroughSublBesideIt) {
    qvtest::TempDir dir;
    std::vector<wstr> args{w(writeExecutable(dir, "st/sublime_text"))};
    const auto subl = writeExecutable(dir, "st/subl");
    EXPECT_EQ(ConfigEdit::recognize(args, ConfigEdit::Plain, L"Notepad2.exe"), ConfigEdit::Sublime);
    EXPECT_EQ(args[0], w(subl));
}

// The Exec program of the desktop entry replaces the entry's path, and its %F field code is
// dropped.
TEST(ConfigEdit, ADesktopEntryStandsForItsProgram) {
    qvtest::TempDir dir;
    const auto program = writeExecutable(dir, "bin/subl");
    const auto entry =
        dir.write("Sublime.desktop",
                  "[Desktop Entry]\nType=Application\nName=S\nExec=" + program.string() + " %F\n");
    std::vector<wstr> args{w(entry)};
    EXPECT_EQ(ConfigEdit::recognize(args, ConfigEdit::Plain, L"Notepad2.exe"), ConfigEdit::Sublime);
    EXPECT_EQ(args[0], w(program));
}

// The first file is marked true and the second false; only the true one gets the /t name option in
// the Notepad2 lines. Paths that contain spaces are quoted.
TEST(ConfigEdit, CommandLinesSuitEachEditor) {
    const std::vector<ConfigEdit::EditFile> files = {
        {L"pkg.ini", L"/work/pkg.ini", true},
        {L"pkg.ini", L"/my profile/User/pkg.ini", false},
    };
    const Sys::Rect area{0, 0, 1600, 900};
    const wstr profile = L"/my profile";
    auto lines = [&](ConfigEdit::EditorKind kind, std::vector<wstr> args, wstr ini = {}) {
        return ConfigEdit::commandLines({kind, std::move(args), std::move(ini)}, files, profile,
                                        area);
    };
    using V = std::vector<wstr>;
    // Plain gives one line per file and MultiFile one line for all files. Sublime adds
    // --new-window and the profile folder.
    EXPECT_EQ(lines(ConfigEdit::Plain, {L"/bin/ed", L"-x"}),
              (V{L"/bin/ed -x /work/pkg.ini", L"/bin/ed -x \"/my profile/User/pkg.ini\""}));
    EXPECT_EQ(lines(ConfigEdit::MultiFile, {L"/bin/ed", L"-x"}),
              (V{L"/bin/ed -x /work/pkg.ini \"/my profile/User/pkg.ini\""}));
    EXPECT_EQ(lines(ConfigEdit::Sublime, {L"/opt/s t/subl"}),
              (V{L"\"/opt/s t/subl\" --new-window \"/my profile\" /work/pkg.ini \"/my "
                 L"profile/User/pkg.ini\""}));
    EXPECT_EQ(lines(ConfigEdit::Atom, {L"/bin/atom", L"--dropped"}),
              (V{L"/bin/atom \"/my profile\" /work/pkg.ini \"/my profile/User/pkg.ini\""}))
        << "further arguments are not passed, and no new window is asked for";
    // With two files, the Notepad2 placements are /pl and /pr.
    EXPECT_EQ(lines(ConfigEdit::Notepad2, {L"/n/Notepad2.exe"}, L"/p/N2.ini"),
              (V{L"/n/Notepad2.exe /l /ns /q  /f /p/N2.ini /t pkg.ini /pl /work/pkg.ini",
                 L"/n/Notepad2.exe /l /ns /q  /f /p/N2.ini /pr \"/my profile/User/pkg.ini\""}));
}

// Worked numbers: with 3 files, the first takes the left half at full height (x 10, width 1601/2 =
// 800, height 901), and the others stack at x 10+800 = 810 and y 20 and 20+450 = 470. With 4 files
// the quarters fill column by column. A fifth is centred at 10+(1601-800)/2 = 410 and
// 20+(901-450)/2 = 245. Six files get no placement.
TEST(ConfigEdit, Notepad2WindowsAreTiledOverTheWorkArea) {
    const Sys::Rect area{10, 20, 1611, 921}; // 1601 x 901: halves round down
    struct Row {
        size_t i, n;
        const wchar_t* placement;
    };
    const std::vector<Row> rows = {
        {0, 1, L""},
        {0, 2, L" /pl"},
        {1, 2, L" /pr"},
        {0, 3, L" /p 10,20,800,901"},
        {1, 3, L" /p 810,20,800,450"},
        {2, 3, L" /p 810,470,800,450"},
        {0, 4, L" /p 10,20,800,450"},
        {1, 4, L" /p 10,470,800,450"},
        {2, 5, L" /p 810,20,800,450"},
        {3, 5, L" /p 810,470,800,450"},
        {4, 5, L" /p 410,245,800,450"},
        {0, 6, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.i << " of " << row.n);
        EXPECT_EQ(ConfigEdit::notepad2Placement(row.i, row.n, area), row.placement);
    }
}

TEST(ConfigEdit, TheApplicationsFilesAreTheExistingOnesAndTheUsersMainFile) {
    qvtest::TempDir dir;
    FakeHost host(dir);
    // Only files 0 and 3 of the application's list are created. File 2 is missing, so it is left
    // out, while the user's main file, index 1, is kept.
    const auto paths = DataFs::appConfigFiles(host.f);
    std::ofstream(wstr::toUtf8(paths[0])) << "[app]\n";
    std::ofstream(wstr::toUtf8(paths[3])) << "[app]\n";
    std::vector<ConfigEdit::Report> reports;
    const auto files = ConfigEdit::prepareFiles(host, ConfigEdit::appTaskId, L"", reports);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], (ConfigEdit::EditFile{Path::fileName(paths[0]), paths[0], false}));
    EXPECT_EQ(files[1].path, paths[1]) << "the user's main file, even when missing";
    EXPECT_EQ(files[2].path, paths[3]);
    EXPECT_TRUE(reports.empty());
}

// The first layer lies inside a package archive and the second in a live folder. Only the archived
// one is copied, under the work folder and the package's name.
TEST(ConfigEdit, AnArchivedDefaultFileIsShownAsAReadOnlyCopy) {
    qvtest::TempDir dir;
    FakeHost host(dir);
    auto package = std::make_shared<FakePackage>(77, L"Clock");
    package->layers = {{L"/pkgs/Clock.quorvalent-package", L"clock.ini", 10, true, false, false},
                       {L"/live/Clock", L"clock.ini", 12, true, false, true}};
    package->text = "[clock]\nformat = %H\n";
    host.packages[77] = package;
    const wstr workPackages = w(dir.path() / "local/ConfigEdit/Packages");
    const wstr machineFile =
        Path::combine(host.f.profileUser, DataFs::configFileVariants(L"Clock", true)[1]);
    // This is the machine-specific variant of the user file, and it exists. The plain user file
    // does not, yet it is still listed third.
    std::ofstream(wstr::toUtf8(machineFile)) << "";

    std::vector<ConfigEdit::Report> reports;
    const auto files = ConfigEdit::prepareFiles(host, 77, workPackages, reports);
    EXPECT_EQ(package->asked, L"clock.ini");
    ASSERT_EQ(files.size(), 4u);
    const wstr copy = Path::combine(workPackages, L"Clock/clock.ini");
    EXPECT_EQ(files[0], (ConfigEdit::EditFile{L"clock.ini", copy, true}));
    EXPECT_EQ(files[1], (ConfigEdit::EditFile{L"clock.ini", L"/live/Clock/clock.ini", false}));
    EXPECT_EQ(files[2].path, Path::combine(host.f.profileUser, L"clock.ini"));
    EXPECT_EQ(files[3].path, machineFile);
    EXPECT_EQ(readText(wstr::toUtf8(copy)), *package->text);
    EXPECT_FALSE(writable(wstr::toUtf8(copy))) << "the copy is read-only";

    // Opened again, the read-only copy is replaced.
    package->text = "[clock]\n";
    ConfigEdit::prepareFiles(host, 77, workPackages, reports);
    EXPECT_EQ(readText(wstr::toUtf8(copy)), "[clock]\n");
    EXPECT_TRUE(reports.empty());
}

// No default text, an unknown id and no package manager each give an empty list, and none of them
// leaves a report.
TEST(ConfigEdit, APackageWithoutDefaultFileOpensNothing) {
    qvtest::TempDir dir;
    FakeHost host(dir);
    host.packages[5] = std::make_shared<FakePackage>(5, L"Bare");
    std::vector<ConfigEdit::Report> reports;
    const wstr work = w(dir.path() / "work");
    EXPECT_TRUE(ConfigEdit::prepareFiles(host, 5, work, reports).empty());
    EXPECT_TRUE(ConfigEdit::prepareFiles(host, 6, work, reports).empty()) << "unknown package";
    host.packageManager = false;
    EXPECT_TRUE(ConfigEdit::prepareFiles(host, 5, work, reports).empty());
    EXPECT_TRUE(reports.empty());
}

TEST(ConfigEdit, AMissingEditorFallsBackToNotepad2BesideTheProgram) {
    qvtest::TempDir dir;
    auto host = std::make_shared<FakeHost>(dir);
    // The configured editor does not exist, so resolving falls back.
    host->setting = std::pair<wstr, bool>{L"/no/such/editor --x", true};
    const wstr notepad2 = DataFs::editorExePath(host->f);
    // The Notepad2 path is made relative to the install root by dropping the root and its
    // separator.
    writeExecutable(dir, wstr::toUtf8(notepad2.substr(host->f.install.size() + 1)));
    const wstr shipped = DataFs::defaultEditorConfigPath(host->f);
    std::ofstream(wstr::toUtf8(shipped)) << "[Settings]\n";
    // The shipped settings file is read-only; the user's copy made from it must still be writable.
    fs::permissions(wstr::toUtf8(shipped), fs::perms::owner_read);

    ConfigEdit edit(host);
    edit.resolveEditor();
    const auto editor = edit.editor();
    EXPECT_EQ(editor.kind, ConfigEdit::Notepad2);
    EXPECT_EQ(editor.args, std::vector<wstr>{notepad2});
    const wstr userIni = DataFs::userEditorConfigPath(host->f);
    EXPECT_EQ(editor.notepad2Ini, userIni);
    EXPECT_EQ(readText(wstr::toUtf8(userIni)), "[Settings]\n");
    EXPECT_TRUE(writable(wstr::toUtf8(userIni))) << "the user's copy is writable";
}

// The editor of $VISUAL, else $EDITOR, runs in a terminal emulator, as
// desktop entries with Terminal=true do; without variables, xdg-open.
TEST(ConfigEdit, WithoutAConfiguredEditorTheEnvironmentChooses) {
    qvtest::TempDir dir;
    auto host = std::make_shared<FakeHost>(dir);
    const auto visual = writeExecutable(dir, "path/visual-editor");
    const auto editorProgram = writeExecutable(dir, "path/plain-editor");
    const auto opener = writeExecutable(dir, "path/xdg-open");
    const auto terminal = writeExecutable(dir, "path/x-terminal-emulator");
    qvtest::ScopedEnv env;
    env.set("PATH", (dir.path() / "path").string());
    // The same object is resolved again after each change, so every step reads the environment
    // afresh.
    ConfigEdit edit(host);

    env.set("VISUAL", "visual-editor --wait").set("EDITOR", "plain-editor");
    edit.resolveEditor();
    // $VISUAL wins over $EDITOR. Its own arguments follow the program after the terminal's -e.
    EXPECT_EQ(edit.editor().args, (std::vector<wstr>{w(terminal), L"-e", w(visual), L"--wait"}));
    EXPECT_EQ(edit.editor().kind, ConfigEdit::Plain);

    env.set("VISUAL", "missing-editor");
    // A $VISUAL that names no program falls through to $EDITOR.
    edit.resolveEditor();
    EXPECT_EQ(edit.editor().args, (std::vector<wstr>{w(terminal), L"-e", w(editorProgram)}));

    fs::remove(terminal);
    // Without a terminal emulator no editor is chosen, even though both variables are set.
    edit.resolveEditor();
    EXPECT_TRUE(edit.editor().args.empty()) << "the shell's edit verb says why";

    env.unset("VISUAL").unset("EDITOR");
    edit.resolveEditor();
    EXPECT_EQ(edit.editor().args, std::vector<wstr>{w(opener)});

    fs::remove(opener);
    edit.resolveEditor();
    EXPECT_TRUE(edit.editor().args.empty()) << "then the shell's edit verb is used";
}

// A terminal editor without a terminal emulator: one box says so in words
// and names the setting, for all the files of the request.
TEST(ConfigEdit, ATerminalEditorWithoutATerminalIsReportedInWords) {
    qvtest::TempDir dir;
    auto host = std::make_shared<FakeHost>(dir);
    const auto files = DataFs::appConfigFiles(host->f);
    // Files 0 and 1 exist; the expected text names only file 0, since the whole request gets one
    // report.
    for (size_t i : {0, 1})
        std::ofstream(wstr::toUtf8(files[i])) << "[app]\n";
    writeExecutable(dir, "path/vi");
    writeExecutable(dir, "path/xdg-open");
    qvtest::ScopedEnv env;
    env.set("PATH", (dir.path() / "path").string()).set("VISUAL", "vi").unset("EDITOR");
    qvtest::RecordingMessageBox::Installed boxes;
    qvtest::LogRecords log;
    ConfigEdit edit(host);
    edit.resolveEditor();
    edit.editApp();
    ASSERT_TRUE(eventually([&] { return !boxes.box->shown().empty(); }));
    // The worker has ended once it is joined: every report is in.
    edit.stop(30000);
    const wstr expected = L"Cannot open \"" + files[0] +
                          L"\": The editor that $VISUAL or $EDITOR names runs in a terminal, and "
                          L"no terminal emulator was found: install one, such as xterm. Or set "
                          L"config_editor in the [external] section of your configuration.";
    EXPECT_EQ(log.matching(Logger::Error, expected).size(), 1u);
    ASSERT_EQ(boxes.box->shown().size(), 1u);
    EXPECT_EQ(boxes.box->shown()[0].text, expected);
}

TEST(ConfigEdit, TheWorkerLivesWhileAnEditorRunsAndEndsAfterIt) {
    qvtest::TempDir dir;
    auto host = std::make_shared<FakeHost>(dir);
    const auto calls = dir.path() / "calls";
    // Records its arguments and process id, then stays until killed.
    const auto editorProgram = writeExecutable(
        dir, "editor", "#!/bin/sh\necho \"$$ $*\" >> '" + calls.string() + "'\nexec sleep 600\n");
    host->setting = std::pair<wstr, bool>{w(editorProgram), true};
    ConfigEdit edit(host);
    edit.resolveEditor();
    ASSERT_EQ(edit.editor().kind, ConfigEdit::MultiFile);

    edit.editApp();
    ASSERT_TRUE(eventually([&] { return !readText(calls).empty(); }));
    const std::string line = readText(calls);
    const wstr userFile = DataFs::appConfigFiles(host->f)[1];
    EXPECT_NE(line.find(wstr::toUtf8(userFile)), std::string::npos) << line;
    // The package work folder is created while the request is handled, even for an application
    // request.
    EXPECT_TRUE(fs::is_directory(dir.path() / "local/ConfigEdit/Packages"));
    EXPECT_TRUE(edit.running());

    kill(std::stoi(line), SIGKILL);
    EXPECT_TRUE(eventually([&] { return !edit.running(); }));
}

// The tray's Configure chosen again while the worker handles the first
// choice, without an editor (the desktop's opener gets each file): every
// file of both requests is opened.
TEST(ConfigEdit, ARequestRepeatedWhileTheFirstIsHandledIsNotLost) {
    for (int holdAt : {1, 2}) {
        SCOPED_TRACE(holdAt == 1 ? "as the worker starts" : "while it prepares the files");
        qvtest::TempDir dir;
        auto host = std::make_shared<GatedHost>(dir, holdAt);
        const auto files = DataFs::appConfigFiles(host->f);
        for (size_t i : {0, 1})
            std::ofstream(wstr::toUtf8(files[i])) << "[app]\n";
        const auto calls = dir.path() / "calls";
        writeExecutable(dir, "path/xdg-open",
                        "#!/bin/sh\necho \"$1\" >> '" + calls.string() + "'\n");
        qvtest::ScopedEnv env;
        // PATH points nowhere while resolving, so no editor is found; it is then restored, so the
        // desktop's opener is found when the files are opened.
        env.unset("VISUAL").unset("EDITOR").set("PATH", (dir.path() / "nowhere").string());
        ConfigEdit edit(host);
        edit.resolveEditor();
        ASSERT_TRUE(edit.editor().args.empty());
        env.set("PATH", (dir.path() / "path").string());

        edit.editApp();
        ASSERT_EQ(host->reached.wait(30000), Platform::WAIT_OBJECT_0);
        // At the first hold the worker has the lock: ask from another thread.
        auto again = std::async(std::launch::async, [&] { edit.editApp(); });
        host->gate.set();
        again.wait();
        // The openers run on their own, so their lines may come in any order.
        auto opened = [&] {
            std::multiset<std::string> lines;
            std::istringstream in(readText(calls));
            for (std::string line; std::getline(in, line);)
                lines.insert(line);
            return lines;
        };
        // Each request opens both existing files, so each path must appear twice.
        const std::multiset<std::string> twice{wstr::toUtf8(files[0]), wstr::toUtf8(files[0]),
                                               wstr::toUtf8(files[1]), wstr::toUtf8(files[1])};
        EXPECT_TRUE(eventually([&] { return opened() == twice; })) << readText(calls);
        EXPECT_TRUE(eventually([&] { return !edit.running(); }));
    }
}

TEST(ConfigEdit, ARequestMadeWhileTheWorkerEndsIsNotLost) {
    qvtest::TempDir dir;
    auto host = std::make_shared<FakeHost>(dir);
    // Not executable: starting it fails with a message box, shown by the
    // worker after it decided to end.
    const auto broken = dir.write("broken-editor", "#!/bin/sh\n");
    host->setting = std::pair<wstr, bool>{w(broken), true};
    auto gate = std::make_shared<GateBox>();
    auto previous = MessageBox::install(gate);
    ConfigEdit edit(host);
    edit.resolveEditor();
    ASSERT_EQ(edit.editor().args.size(), 1u);

    edit.editApp();
    ASSERT_EQ(gate->shownEvent.wait(30000), Platform::WAIT_OBJECT_0);
    // The worker holds the box open: a second request must neither wait for
    // it nor be dropped.
    auto request = std::async(std::launch::async, [&] { edit.editApp(); });
    // Waiting ten seconds distinguishes a request that returns from one stuck behind the open box.
    const bool returned = request.wait_for(seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the request waited for the box: it was shown under the lock";
    // A second box shows that the second request was handled too.
    EXPECT_EQ(gate->shownEvent.wait(30000), Platform::WAIT_OBJECT_0)
        << "the second request was handled";
    // One opening of the gate lets both blocked boxes return.
    gate->gate.set();
    request.wait();
    EXPECT_TRUE(eventually([&] { return !edit.running(); }));
    const auto shown = gate->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(
        shown[0].starts_with(L"Failed to launch editor: Access is denied.\nCommand line was:\n"))
        << wstr::toUtf8(shown[0]);
    // The previous service is put back; this is skipped when an ASSERT above fails.
    MessageBox::install(previous);
}

// A worker that decided to end, and ends only after a newer one started,
// leaves the newer one's running flag alone.
TEST(ConfigEdit, AnOlderWorkerEndingLateLeavesTheNewerOneRunning) {
    qvtest::TempDir dir;
    auto host = std::make_shared<FakeHost>(dir);
    const auto broken = dir.write("broken-editor", "#!/bin/sh\n");
    const auto calls = dir.path() / "calls";
    const auto editorProgram = writeExecutable(
        dir, "editor", "#!/bin/sh\necho \"$$\" >> '" + calls.string() + "'\nexec sleep 600\n");
    auto gate = std::make_shared<GateBox>();
    auto previous = MessageBox::install(gate);
    ConfigEdit edit(host);
    host->setting = std::pair<wstr, bool>{w(broken), true};
    edit.resolveEditor();
    edit.editApp();
    // The first worker has decided to end and reports its failure.
    ASSERT_EQ(gate->shownEvent.wait(30000), Platform::WAIT_OBJECT_0);

    // The second request uses a real editor, so its worker stays alive while the first is still
    // blocked.
    host->setting = std::pair<wstr, bool>{w(editorProgram), true};
    edit.resolveEditor();
    edit.editApp();
    ASSERT_TRUE(eventually([&] { return !readText(calls).empty(); }));
    // The thread that showed the first box is the older worker.
    const pid_t older = gate->threads().at(0);
    gate->gate.set();
    // The test waits until that thread's entry is gone from /proc/self/task, so the older worker
    // has fully ended before the newer worker's flag is checked.
    ASSERT_TRUE(
        eventually([&] { return !fs::exists("/proc/self/task/" + std::to_string(older)); }));
    EXPECT_TRUE(edit.running()) << "the newer worker still waits for its editor";

    // Killing the editor lets the newer worker end too.
    kill(std::stoi(readText(calls)), SIGKILL);
    EXPECT_TRUE(eventually([&] { return !edit.running(); }));
    MessageBox::install(previous);
}

TEST(ConfigEdit, AnUnknownPackageNameIsReported) {
    qvtest::TempDir dir;
    auto host = std::make_shared<FakeHost>(dir);
    qvtest::RecordingMessageBox::Installed boxes;
    qvtest::LogRecords log;
    ConfigEdit edit(host);
    // An unknown name logs a warning and shows a box with a warning icon. No worker is started.
    edit.editPackage(L"Nowhere");
    EXPECT_EQ(log.matching(Logger::Warning, L"Package not found: \"Nowhere\"").size(), 1u);
    ASSERT_EQ(boxes.box->shown().size(), 1u);
    EXPECT_EQ(boxes.box->shown()[0].style & MessageBox::MB_ICONMASK, MessageBox::MB_ICONWARNING);
    EXPECT_FALSE(edit.running());
}

TEST(ConfigEdit, APackageIsFoundByItsNameInAnyLetterCase) {
    qvtest::TempDir dir;
    auto host = std::make_shared<FakeHost>(dir);
    // The package id is the hash of the lower-case name, so a name in any letter case finds it.
    const uint32_t id = hashWstr32(L"clock");
    host->packages[id] = std::make_shared<FakePackage>(id, L"Clock");
    qvtest::RecordingMessageBox::Installed boxes;
    ConfigEdit edit(host);
    edit.editPackage(L"CLOCK");
    EXPECT_TRUE(boxes.box->shown().empty());
    // The package has no default text, so nothing opens and the worker ends without a box.
    EXPECT_TRUE(eventually([&] { return !edit.running(); }));
}
