// The example packages and the arguments sample of docs/plugins.md, used in
// the LaunchBox of the running program under an X display as a user does:
// typed arguments reach the item, and every action does what it says.
#include "tests/app/EndToEnd.h"
#include "tests/app/XWindows.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qvtest::e2e;

namespace {

const std::string launchBoxTitle = "^Quorvalent$";

fs::path docs() {
    return (fs::path(QV_TEST_DATA_DIR) / "../../../docs").lexically_normal();
}

// The indented code block under the heading, as the page shows it.
std::string sampleUnder(const std::string& page, const std::string& heading) {
    std::istringstream in(page);
    std::string line, code;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == heading;
        else if (inSection && line.rfind("    ", 0) == 0)
            code += line.substr(4) + "\n";
        else if (inSection && !line.empty() && !code.empty())
            break;
        else if (inSection && line.empty() && !code.empty())
            code += "\n";
    }
    return code;
}

void writeExecutable(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_all);
}

// Records a run of a program: its name and its arguments, one line.
std::string recorder(const fs::path& runs) {
    return "#!/bin/sh\n{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf ' [%s]' "
           "\"$a\"; done; echo; } >> '" +
           runs.string() + "'\n";
}

// The program with DesktopApps, Calculator and the arguments sample of
// docs/plugins.md installed, and one application: a probe whose runs, like
// those of the file manager (xdg-open) and the editor, are recorded.
class ExamplesOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("QV_XVFB_SCREEN"))
            GTEST_SKIP() << "needs the display of scripts/with-display.sh";
        ASSERT_NO_FATAL_FAILURE(install());
        ASSERT_NO_FATAL_FAILURE(start());
    }

    void install() {
        user.env["QT_QPA_PLATFORM"] = "xcb";
        const fs::path packages = user.config / "Quorvalent/Packages";
        fs::create_directories(packages);
        for (const char* example : {"DesktopApps", "Calculator"})
            fs::copy(docs() / "examples" / example, packages / example,
                     fs::copy_options::recursive);
        const std::string sample =
            sampleUnder(readText(docs() / "plugins.md"), "## An item that takes arguments");
        ASSERT_NE(sample.find("class Greeter"), std::string::npos) << sample;
        fs::create_directories(packages / "Greeter");
        std::ofstream(packages / "Greeter/greeter.py") << sample;

        fs::create_directories(bin);
        for (const char* program : {"probe", "xdg-open", "editor"})
            writeExecutable(bin / program, recorder(runs));
        // The editor of $VISUAL runs in a terminal: this one runs what follows its "-e".
        writeExecutable(bin / "x-terminal-emulator", recorder(runs) + "shift\nexec \"$@\"\n");
        fs::create_directories(data / "applications");
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Probe App\n"
                                "Comment=Writes its arguments\nExec=probe --files %F\n";
        user.env["XDG_DATA_HOME"] = data.string();
        user.env["XDG_DATA_DIRS"] = (user.dir.path() / "no-system-data").string();
        user.env["PATH"] = bin.string() + ":" + user.env["PATH"];
        user.env["VISUAL"] = "editor";
    }

    void start() {
        program = std::make_unique<Program>(std::vector<std::string>{}, user.env, user.output);
        ASSERT_TRUE(program->started());
        for (const char* plugin :
             {"DesktopApps.DesktopApps", "Calculator.Calculator", "Greeter.Greeter"})
            ASSERT_TRUE(waitForText(user.log, std::string("Plugin loaded: ") + plugin))
                << readText(user.output) << readText(user.log);
    }

    void TearDown() override {
        if (!program)
            return;
        Program exit({"--exit"}, user.env, user.output);
        EXPECT_EQ(exit.exitCode(), std::optional<int>(0)) << readText(user.output);
        EXPECT_EQ(program->exitCode(), std::optional<int>(0)) << readText(user.output);
    }

    // Opens the LaunchBox and types the text; returns once the list shows
    // rows for it.
    void search(const std::string& text) {
        Program show({"--show"}, user.env, user.output);
        ASSERT_EQ(show.exitCode(), std::optional<int>(0)) << readText(user.output);
        if (box.empty())
            box = waitVisibleWindow(launchBoxTitle);
        ASSERT_FALSE(box.empty()) << readText(user.log);
        ASSERT_TRUE(waitMapped(box, true));
        ASSERT_TRUE(waitFocused(box));
        if (empty == 0)
            empty = windowHeight(box);
        typeAndWaitForRows(text);
    }

    void typeAndWaitForRows(const std::string& text) {
        ASSERT_TRUE(xdotool("type --delay 20 '" + text + "'"));
        ASSERT_TRUE(waitFor([&] { return windowHeight(box) > empty; })) << readText(user.log);
    }

    // Tab on the selected item: the list empties while no argument is typed;
    // then the arguments are typed and their rows awaited.
    void giveArguments(const std::string& args) {
        ASSERT_TRUE(xdotool("key Tab"));
        ASSERT_TRUE(waitFor([&] { return windowHeight(box) == empty; })) << readText(user.log);
        typeAndWaitForRows(args);
    }

    // Ctrl+Enter, the action on that row of the actions list, Enter.
    void runAction(int row, const std::string& screenshot = {}) {
        const int results = windowHeight(box);
        ASSERT_TRUE(xdotool("key ctrl+Return"));
        ASSERT_TRUE(waitFor([&] { return windowHeight(box) > results; })) << readText(user.log);
        ASSERT_TRUE(xdotool("key ctrl+Home"));
        for (int i = 0; i < row; ++i)
            ASSERT_TRUE(xdotool("key Down"));
        if (!screenshot.empty()) {
            EXPECT_TRUE(saveScreenshot(box, screenshot));
        }
        enter();
    }

    void enter() {
        ASSERT_TRUE(xdotool("key Return"));
        ASSERT_TRUE(waitMapped(box, false)) << readText(user.log);
    }

    std::string clipboard() { return runCommand("xclip -o -selection clipboard 2>/dev/null"); }

    std::string history() {
        const fs::path file = findFile(user.config, ".history");
        return file.empty() ? std::string() : readText(file);
    }

    UserTree user;
    const fs::path bin = user.dir.path() / "bin", data = user.dir.path() / "data";
    const fs::path entry = data / "applications/probe.desktop";
    const fs::path runs = user.dir.path() / "runs.txt";
    std::unique_ptr<Program> program;
    std::string box;
    int empty = 0;
};

TEST_F(ExamplesOnDisplay, AnApplicationTakesArgumentsAndEachActionDoesWhatItSays) {
    // Tab, arguments, Enter: the application gets them as its files.
    ASSERT_NO_FATAL_FAILURE(search("Probe App"));
    EXPECT_TRUE(saveScreenshot(box, "examples-application.png"));
    ASSERT_NO_FATAL_FAILURE(giveArguments("one two"));
    EXPECT_TRUE(saveScreenshot(box, "examples-arguments.png"));
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_TRUE(waitForText(runs, "probe [--files] [one] [two]\n")) << readText(user.log);

    // The actions that do not start it, then "Open", which does: the runs
    // then hold the probe's two runs and the others' own, in this order.
    const std::string folder = entry.parent_path().string();
    ASSERT_NO_FATAL_FAILURE(search("Probe App"));
    ASSERT_NO_FATAL_FAILURE(runAction(1, "examples-actions.png"));
    ASSERT_TRUE(waitFor([&] { return clipboard() == entry.string(); })) << clipboard();
    ASSERT_NO_FATAL_FAILURE(search("Probe App"));
    ASSERT_NO_FATAL_FAILURE(runAction(2));
    ASSERT_TRUE(waitForText(runs, "xdg-open [" + folder + "]\n")) << readText(user.log);
    ASSERT_NO_FATAL_FAILURE(search("Probe App"));
    ASSERT_NO_FATAL_FAILURE(runAction(3));
    const std::string edited = "x-terminal-emulator [-e] [" + (bin / "editor").string() + "] [" +
                               entry.string() + "]\neditor [" + entry.string() + "]\n";
    ASSERT_TRUE(waitForText(runs, edited)) << readText(user.log);
    ASSERT_NO_FATAL_FAILURE(search("Probe App"));
    ASSERT_NO_FATAL_FAILURE(runAction(0));
    const std::string expected =
        "probe [--files] [one] [two]\nxdg-open [" + folder + "]\n" + edited + "probe [--files]\n";
    ASSERT_TRUE(waitFor([&] { return readText(runs) == expected; })) << readText(runs);
    EXPECT_EQ(clipboard(), entry.string());
}

TEST_F(ExamplesOnDisplay, ArgumentsSampleAndCalculatorAnswerInTheChain) {
    // The sample of docs/plugins.md, as written there.
    ASSERT_NO_FATAL_FAILURE(search("Greet"));
    ASSERT_NO_FATAL_FAILURE(giveArguments("Ann"));
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_TRUE(waitForText(user.log, "Python: Hello, Ann!")) << readText(user.log);

    // Enter on "Calculator" asks for the expression; Enter copies the answer.
    ASSERT_NO_FATAL_FAILURE(search("Calculator"));
    ASSERT_TRUE(xdotool("key Return"));
    ASSERT_TRUE(waitFor([&] { return windowHeight(box) == empty; })) << readText(user.log);
    ASSERT_NO_FATAL_FAILURE(typeAndWaitForRows("6*7"));
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_TRUE(waitFor([&] { return clipboard() == "42"; })) << clipboard();
    // Without the chain, a sum is answered all the same.
    ASSERT_NO_FATAL_FAILURE(search("2*(3+4)"));
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_TRUE(waitFor([&] { return clipboard() == "14"; })) << clipboard();
}

// The same without a desktop opener, an editor or [external] settings, and
// with an application that is not installed.
class ExamplesWithoutOpenerOnDisplay : public ExamplesOnDisplay {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("QV_XVFB_SCREEN"))
            GTEST_SKIP() << "needs the display of scripts/with-display.sh";
        ASSERT_NO_FATAL_FAILURE(install());
        fs::remove(bin / "xdg-open");
        fs::remove(bin / "editor");
        user.env["PATH"] = bin.string();
        user.env.erase("VISUAL");
        user.env.erase("EDITOR");
        std::ofstream(missing) << "[Desktop Entry]\nType=Application\nName=Missing App\n"
                                  "Exec=qv-not-installed %F\n";
        ASSERT_NO_FATAL_FAILURE(start());
    }

    const fs::path missing = data / "applications/missing.desktop";
};

// An action that cannot run says in words what is missing and which setting
// supplies it, in one error record without a traceback, and is no hit; an
// action that runs is one.
TEST_F(ExamplesWithoutOpenerOnDisplay, ActionsThatCannotRunSayWhyAndCountNoHit) {
    const std::string noOpener = ": No program to open it was found: install xdg-utils, which "
                                 "provides the desktop's opener xdg-open. Or set ";
    const std::string section = " in the [external] section of your configuration.";
    struct Case {
        const char* typed;
        int action; // -1: Enter on the item
        std::string record;
    };
    const Case cases[] = {
        {"Probe App", 2,
         "\"Probe App\" cannot run: Cannot open \"" + entry.parent_path().string() + "\"" +
             noOpener + "file_explorer" + section},
        {"Probe App", 3,
         "\"Probe App\" cannot run: Cannot open \"" + entry.string() + "\"" + noOpener + "editor" +
             section},
        {"Missing App", -1,
         "\"Missing App\" cannot run: Cannot open \"" + missing.string() +
             "\": The system cannot find the file specified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_NO_FATAL_FAILURE(search(c.typed));
        if (c.action < 0) {
            ASSERT_NO_FATAL_FAILURE(enter());
        } else {
            ASSERT_NO_FATAL_FAILURE(runAction(c.action));
        }
        ASSERT_TRUE(waitFor([&] { return errorRecords(user.log, c.record).size() == 1; }))
            << readText(user.log);
    }
    // Copy Path runs: its hit is written, after those that failed would be.
    ASSERT_NO_FATAL_FAILURE(search("Probe App"));
    ASSERT_NO_FATAL_FAILURE(runAction(1));
    ASSERT_TRUE(waitFor([&] { return history().find("\"copy_path\"") != std::string::npos; }))
        << history();
    for (const std::string& absent :
         {std::string("\"explore\""), std::string("\"edit\""), std::string("missing.desktop")})
        EXPECT_EQ(history().find(absent), std::string::npos) << absent << "\n" << history();
    const std::string log = readText(user.log);
    EXPECT_EQ(errorRecords(user.log, "").size(), 3u) << log;
    for (const char* absent : {"Traceback", "1155", "was not executed"})
        EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
}

} // namespace
