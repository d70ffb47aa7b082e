/*
 * Tests of the Python-facing API, run inside an embedded interpreter. Each test passes Python
 * source to runPython, which returns the script's namespace as a dict, and then compares str() of
 * chosen variables, or the log records caught by a LogRecords, with expected text. The fixture's
 * GilLock member lives from before each test body until after TearDown, so every runPython call
 * and every direct StdStreams call in a test happens while that lock object exists. TearDown
 * flushes any half-written standard-stream line so that it cannot merge with text a later test
 * prints. Tests that need application state call ApiServices::install, sometimes with Folders, and
 * hand an AppConfig to the object it returns.
 */
#include <boost/python.hpp>

#include "core/Logger.h"
#include "python/GilLock.h"
#include "python/Python.h"
#include "python/PythonBuiltins.h"
#include "python/StdStreams.h"
#include "tests/core/ScopedEnv.h"
#include "tests/python/ApiFakes.h"
#include "tests/python/PythonTestSupport.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bp = boost::python;
namespace fs = std::filesystem;
using qvtest::messages;
using qvtest::runPython;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Goes through Python's str(), so lists, tuples, dicts and None compare as their printed form: for
// example, a list of two names becomes "['one.txt', 'two.txt']".
std::string str(const bp::object& value) {
    return bp::extract<std::string>(bp::str(value));
}

// A Python string literal of the text.
std::string quoted(const std::string& text) {
    // This relies on the text holding no single quote and not ending in a backslash; the raw
    // prefix keeps other backslashes in the text from acting as escapes.
    return "r'" + text + "'";
}

// Runs Python code and returns str() of its variable `result`.
std::string evaluate(const std::string& code) {
    // Prepends the import so every snippet can use the alias api; a snippet that never assigns
    // result makes the lookup of "result" fail.
    return str(runPython("import quorvalent_api as api\n" + code)["result"]);
}

class ApiFunctions : public ::testing::Test {
protected:
    // Text printed without a newline stays pending in the shared StdStreams singleton; flushing it
    // here ends that line within this test.
    void TearDown() override { StdStreams::instance().flushAll(); }

    GilLock gil;
};

// stdout and stderr both become Info records prefixed "Python: ", each as soon as its newline
// arrives; 'partial' has none and is held until std_flush_all.
TEST_F(ApiFunctions, StandardStreamsBecomeLogLinesWhenComplete) {
    qvtest::LogRecords records;
    runPython("import sys\nprint('hello', 'world')\nsys.stderr.write('oops\\n')\n"
              "sys.stdout.write('partial')");
    EXPECT_THAT(messages(records, Logger::Info),
                ElementsAre("Python: hello world", "Python: oops"));
    runPython("import quorvalent_api\nquorvalent_api.std_flush_all()");
    EXPECT_THAT(messages(records, Logger::Info), Contains("Python: partial"));
}

TEST_F(ApiFunctions, LineBreakRunsEndOneLineAndTheRestWaits) {
    StdStreams& streams = StdStreams::instance();
    qvtest::LogRecords records;
    // The run "\r\n\r\n" ends one line only, so "a" is logged with no empty record after it, and
    // "b" stays pending.
    streams.print(1, L"a\r\n\r\nb");
    EXPECT_THAT(messages(records, Logger::Info), ElementsAre("Python: a"));
    streams.flushAll();
    EXPECT_THAT(messages(records, Logger::Info), ElementsAre("Python: a", "Python: b"));
    // The record produced by flushAll carries a negative line field, unlike records of completed
    // lines.
    EXPECT_TRUE(records.all().back()->line < 0);
}

// The stream written last is flushed first; an empty text counts as a write,
// and a stream id other than 1 or 2 is stream 1.
TEST_F(ApiFunctions, FlushAllStartsWithTheStreamWrittenLast) {
    StdStreams& streams = StdStreams::instance();
    qvtest::LogRecords records;
    streams.print(2, L"err");
    // Stream id 7 counts as stream 1, so this first flush is written last-first: "out", then
    // "err".
    streams.print(7, L"out");
    streams.flushAll();
    streams.print(2, L"err");
    streams.print(1, L"out");
    // The empty write makes stream 2 the last one written, so the second flush gives "err" before
    // "out", even though stream 1 received its text later.
    streams.print(2, L"");
    streams.flushAll();
    EXPECT_THAT(messages(records, Logger::Info),
                ElementsAre("Python: out", "Python: err", "Python: err", "Python: out"));
}

TEST_F(ApiFunctions, CapturedOutputGoesToTheTargetOnly) {
    qvtest::LogRecords records;
    wstr captured;
    runPython("print('before', end='')");
    // The pending "before" is flushed to the log first; from here on output is collected into
    // captured instead of the log, and the nullptr call flushes the pending "three" into captured,
    // adds its newline and ends the capture.
    PythonBuiltins::flushAllStd(&captured);
    runPython("import sys\nprint('one')\nsys.stderr.write('two\\nthree')");
    PythonBuiltins::flushAllStd(nullptr);
    EXPECT_EQ(captured, L"one\ntwo\nthree\n");
    EXPECT_THAT(messages(records, Logger::Info), ElementsAre("Python: before"));
}

TEST_F(ApiFunctions, LogLevelsAndSourceLocations) {
    qvtest::LogRecords records;
    // Expected mapping: level 9 gives Info, level 2 Warning, level 3 Error. Only the file name of
    // a path is kept, a positive line appears as "(12)", and a negative line is left out.
    runPython("import quorvalent_api as api\n"
              "api.log('', 0, 9, 'plain')\n"
              "api.log('/plugins/pack/mod.py', 12, 2, 'careful')\n"
              "api.log('mod.py', -3, 3, 'broken')\n");
    const auto all = records.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->level, Logger::Info);
    EXPECT_EQ(all[0]->message, L"plain");
    EXPECT_EQ(all[1]->level, Logger::Warning);
    EXPECT_EQ(all[1]->message, L"mod.py(12): careful");
    EXPECT_EQ(all[2]->level, Logger::Error);
    EXPECT_EQ(all[2]->message, L"mod.py: broken");
}

// Every control character and the line and paragraph separators, given to
// log() and to print(), reach the log file escaped: each record stays one
// line and none of them is written raw.
TEST_F(ApiFunctions, ControlCharactersReachTheLogFileEscaped) {
    qvtest::TempDir dir;
    // Records of earlier tests go to a file of their own.
    Logger::setFile(wstr::fromUtf8((dir.path() / "earlier.log").c_str()));
    Logger::enableFile(true);
    Logger::writePending();
    const fs::path file = dir.path() / "Quorvalent.test.log";
    Logger::setFile(wstr::fromUtf8(file.c_str()));
    // The loop covers 32 C0 codes, DEL, 32 C1 codes and 2 separators, 67 characters, each passed
    // once to log() and once to print().
    runPython("import quorvalent\n"
              "for c in [*range(0x20), 0x7f, *range(0x80, 0xa0), 0x2028, 0x2029]:\n"
              "    quorvalent.log('', 0, 1, 'log<' + chr(c) + '>')\n"
              "    print('print<' + chr(c) + '>')\n");
    Logger::writePending();
    Logger::enableFile(false);
    Logger::setFile({});

    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t logged = 0, printed = 0;
    // Records end in "\r\n"; a raw control character that survived inside a record is caught by
    // the per-character check below, not by this split.
    for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        const wstr line = wstr::fromUtf8(bytes.substr(start, end - start).c_str());
        for (wchar_t c : line)
            EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
                << "U+" << std::hex << unsigned(c) << " in " << wstr::toUtf8(line);
        // Counts records in which the text kept its closing '>' on the same line as its opening
        // tag.
        logged += line.find(L"] log<") != wstr::npos && line.ends_with(L">");
        printed += line.find(L"] Python: print<") != wstr::npos && line.ends_with(L">");
    }
    EXPECT_EQ(logged, 67u) << bytes;
    // print() ends a line at \n and \r, as a terminal does.
    EXPECT_EQ(printed, 65u) << bytes;
    for (const char* escaped : {"log<\\x00>", "log<\\x85>", "log<\\u2028>", "print<\\x9f>",
                                "print<\\u2029>", "print<\\x7f>", "log<\\t>"})
        EXPECT_NE(bytes.find(escaped), std::string::npos) << escaped;
}

TEST_F(ApiFunctions, HashStringUsesTheItemIdSeedAndStopsAtNul) {
    constexpr uint64_t seed = 0x46B4DEC784D49158ull;
    bp::dict space =
        runPython("import quorvalent_api as api\n"
                  "results = [api.hash_string(''), api.hash_string('ab'),\n"
                  "           api.hash_string('ab\\x00cd'), api.hash_string('\\u00e9')]");
    bp::object results = space["results"];
    EXPECT_EQ(bp::extract<uint64_t>(results[0])(), XXH64("", 0, seed));
    EXPECT_EQ(bp::extract<uint64_t>(results[1])(), XXH64("ab", 2, seed));
    EXPECT_EQ(bp::extract<uint64_t>(results[2])(), XXH64("ab", 2, seed));
    EXPECT_EQ(bp::extract<uint64_t>(results[3])(), XXH64("\xC3\xA9", 2, seed));
}

TEST_F(ApiFunctions, FuzzyScore) {
    // Expected: a case-insensitive full match scores 1000; extra spaces in the text still score
    // 1000; no usable match and an empty text score 0; a partial subsequence scores strictly
    // between 0 and 1000.
    EXPECT_EQ(evaluate("result = [api.fuzzy_score('Notes', 'notes', False),\n"
                       "          api.fuzzy_score('  no   tes  ', 'no tes', False),\n"
                       "          api.fuzzy_score('xyz', 'notes', False),\n"
                       "          api.fuzzy_score('', 'notes', False),\n"
                       "          0 < api.fuzzy_score('nts', 'notes', False) < 1000]"),
              "[1000, 1000, 0, 0, True]");
}

TEST_F(ApiFunctions, CommandLines) {
    EXPECT_EQ(
        evaluate("result = [api.cmdline_split('a \"b c\" d\\\\\"e'), api.cmdline_split('  '),\n"
                 "          api.cmdline_quote(['a', 'b c', ''], False),\n"
                 "          api.cmdline_quote(['a'], True)]"),
        "[['a', 'b c', 'd\"e'], [], 'a \"b c\" \"\"', '\"a\"']");
}

TEST_F(ApiFunctions, ScanDirectoryListsOrGivesTheErrorCode) {
    qvtest::TempDir folder;
    folder.write("one.txt", "1");
    folder.write("two.txt", "2");
    folder.write("sub/three.txt", "3");
    bp::dict names;
    names["base"] = folder.str();
    names["missing"] = folder.str() + "/missing";
    // With 1 as the third argument only the top folder is listed; with 9, sub/three.txt is found
    // too, named relative to base with '/'. A missing folder returns the number 3 in place of a
    // list.
    bp::dict space = runPython("import quorvalent_api as api\n"
                               "flat = sorted(api.scan_directory(base, ['*.txt'], 1, 0))\n"
                               "deep = sorted(api.scan_directory(base, ['*.txt'], 9, 2))\n"
                               "gone = api.scan_directory(missing, ['*'], 1, 0)\n",
                               names);
    EXPECT_EQ(str(space["flat"]), "['one.txt', 'two.txt']");
    EXPECT_EQ(str(space["deep"]), "['one.txt', 'sub/three.txt', 'two.txt']");
    EXPECT_EQ(str(space["gone"]), "3");
}

TEST_F(ApiFunctions, ReadLinkReadsDesktopEntries) {
    qvtest::TempDir folder;
    // Exec is split into target (its first word) and params, with the %f field code dropped; Icon
    // gains ",0". Keys absent from bare.desktop come back as None, and a file that is no desktop
    // entry gives None.
    folder.write("editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\n"
                                   "Exec=/bin/cat --number %f\nPath=/tmp\nComment=Reads text\n"
                                   "Icon=/usr/share/pixmaps/editor.png\n");
    folder.write("bare.desktop", "[Desktop Entry]\nType=Application\nName=Bare\nExec=/bin/true\n");
    folder.write("plain.txt", "not a link");
    bp::dict names;
    names["base"] = folder.str();
    bp::dict space = runPython("import quorvalent_api as api\n"
                               "full = api.read_link(base + '/editor.desktop')\n"
                               "bare = api.read_link(base + '/bare.desktop')\n"
                               "plain = api.read_link(base + '/plain.txt')\n",
                               names);
    EXPECT_EQ(str(space["full"]),
              "{'target': '/bin/cat', 'params': '--number', 'working_dir': '/tmp', 'desc': 'Reads "
              "text', 'show_cmd': None, 'icon_location': '/usr/share/pixmaps/editor.png,0', "
              "'runas': False, 'flags': 0, 'is_msi': False}");
    EXPECT_EQ(str(space["bare"]),
              "{'target': '/bin/true', 'params': None, 'working_dir': None, 'desc': None, "
              "'show_cmd': None, 'icon_location': None, 'runas': False, 'flags': 0, 'is_msi': "
              "False}");
    EXPECT_EQ(str(space["plain"]), "None");
}

TEST_F(ApiFunctions, KnownFoldersByDocumentedIdentifier) {
    // An unset HOME makes the expected path "", the value the test compares against.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // outcome() reports an OSError by its strerror alone when str(e) equals it, that is when the
    // error carries no errno. The same identifier, braced in capitals or bare in lower case, gives
    // HOME; two well-formed identifiers the function does not map raise OSError; the empty, short,
    // badly separated and non-hex forms raise ValueError.
    bp::dict space = runPython(R"(
import quorvalent_api as api
def outcome(text):
    try:
        return api.shell_known_folder_path(text)
    except OSError as e:
        return '%s: %s' % (type(e).__name__, e.strerror if str(e) == e.strerror else repr(e))
    except Exception as e:
        return '%s: %s' % (type(e).__name__, e)
results = [outcome(t) for t in [
    '{5E6C858F-0E22-4760-9AFE-EA3317B67173}', '5e6c858f-0e22-4760-9afe-ea3317b67173',
    '{f38bf404-1d43-42f2-9305-67de0b28fc23}', '{00000000-0000-0000-0000-000000000000}',
    '', '{5e6c858f-0e22-4760-9afe-ea3317b6717}', '{5e6c858f+0e22-4760-9afe-ea3317b67173}',
    '{5e6c858f-0e22-4760-9afe-ea3317b6717g}']]
)");
    const std::string unsupported = "OSError: Known Folder is virtual or not supported on this "
                                    "platform";
    const std::string invalid = "ValueError: invalid GUID value";
    std::vector<std::string> results;
    for (long i = 0; i < bp::len(space["results"]); ++i)
        results.push_back(str(space["results"][i]));
    EXPECT_THAT(results, ElementsAre(home, home, unsupported, unsupported, invalid, invalid,
                                     invalid, invalid));
}

TEST_F(ApiFunctions, ShellLookupsWithoutAnswer) {
    // Each lookup that finds nothing gives None, and a scheme lookup gives a pair of Nones, while
    // a program present on PATH still resolves.
    EXPECT_EQ(evaluate("result = [api.shell_url_scheme_to_command('no-such-scheme-qv://x'),\n"
                       "          api.shell_string_resource('@shell32.dll,-21787'),\n"
                       "          api.shell_resolve_exe_path('no-such-program-qv'),\n"
                       "          api.shell_resolve_exe_path('sh') is not None]"),
              "[(None, None), None, None, True]");
}

// A bad flags value is reported and the program still starts: the flags are
// converted before the GIL is given up.
TEST_F(ApiFunctions, ShellExecuteChecksItsFlags) {
    auto app = qvtest::ApiServices::install();
    qvtest::LogRecords records;
    // The string flags only cause a TypeError warning: the call still starts /bin/true and returns
    // 0. The numeric flags are accepted. A missing program returns 2.
    EXPECT_EQ(evaluate("result = [api.shell_execute('/bin/true', '', '', '', 'bad', -1),\n"
                       "          api.shell_execute('/bin/true', '', '', '', 0x50C, 1),\n"
                       "          api.shell_execute('/no/such/program', '', '', '', None, 1)]"),
              "[0, 0, 2]");
    EXPECT_THAT(messages(records, Logger::Warning),
                ElementsAre(StartsWith("Invalid api_flags value type: TypeError: ")));
    // The fake services record 12 for each of the three calls, the failed start included.
    EXPECT_THAT(app->timers(), ElementsAre(12u, 12u, 12u));
}

TEST_F(ApiFunctions, ExitFunctionsAreTrapped) {
    // Each exit function raises NotImplementedError carrying this message instead of ending the
    // embedded interpreter; all_trapped compares the whole list, so one function missing from the
    // trap shows in the printed results.
    bp::dict space = runPython(R"(
import builtins, os, posix, sys, _thread
def trapped(function):
    try:
        function(0)
    except NotImplementedError as e:
        return str(e)
exits = [builtins.exit, builtins.quit, sys.exit, os._exit, posix._exit, _thread.exit,
         _thread.exit_thread]
results = [trapped(f) for f in exits]
all_trapped = results == ['exit() call trapped by Quorvalent'] * len(exits)
)");
    EXPECT_TRUE(bp::extract<bool>(space["all_trapped"])()) << str(space["results"]);
}

TEST_F(ApiFunctions, IdentityAndNoApplication) {
    // No ApiServices are installed in this test: app_settings still gives handle 1, but settings
    // and packages are empty, and exe_path raises RuntimeError with the text "Shutting down!".
    EXPECT_EQ(evaluate("result = [api.name(), api.label(), api.version_tuple(),\n"
                       "          api.version_string(), api.arch(), api.packages_list(),\n"
                       "          api.should_terminate(), api.app_settings(),\n"
                       "          api.settings_get(1, 'app', 'x'), api.settings_load(None)]"),
              "['quorvalent', 'Quorvalent', (2, 24, 0), '2.24', 'x64', [], False, 1, None, None]");
    EXPECT_EQ(evaluate("try:\n    api.exe_path()\nexcept RuntimeError as e:\n    result = e"),
              "Shutting down!");
}

TEST_F(ApiFunctions, FoldersOfTheApplication) {
    DataFs::Folders folders;
    folders.bootstrap = L"/opt/qv/quorvalent";
    folders.profilePackages = L"/home/u/.config/Quorvalent/Packages";
    folders.profileInstalledPackages = L"/home/u/.config/Quorvalent/InstalledPackages";
    folders.profileUser = L"/home/u/.config/Quorvalent/User";
    folders.localPackages = L"/home/u/.local/state/Quorvalent/Packages";
    auto app = qvtest::ApiServices::install(folders);
    // Each getter returns the matching Folders field, in listed order, as a Python str.
    EXPECT_EQ(evaluate("result = [api.exe_path(), api.live_packages_dir(),\n"
                       "          api.installed_packages_dir(), api.user_config_dir(),\n"
                       "          api.packages_cache_dir()]"),
              "['/opt/qv/quorvalent', '/home/u/.config/Quorvalent/Packages', "
              "'/home/u/.config/Quorvalent/InstalledPackages', '/home/u/.config/Quorvalent/User', "
              "'/home/u/.local/state/Quorvalent/Packages']");
}

TEST_F(ApiFunctions, ApplicationSettingsThroughHandleOne) {
    auto app = qvtest::ApiServices::install();
    auto config = std::make_shared<AppConfig>();
    config->settingsStore.set(L"external", L"Web_Browser", L"firefox %1");
    config->settingsStore.set(L"Mixed", L"key", L"v");
    app->setConfig(config);
    // Key names match without regard to case ('WEB_BROWSER', 'web_browser'), but section names
    // must match exactly ('Mixed' is found, 'mixed' is not). Handles 0 and 7 yield None or [], and
    // a section that is not a string raises TypeError.
    EXPECT_EQ(evaluate("result = [api.settings_get(1, 'external', 'WEB_BROWSER'),\n"
                       "          api.settings_has(1, 'external', 'web_browser'),\n"
                       "          api.settings_has(1, 'external', 'nothing'),\n"
                       "          api.settings_has_section(1, 'Mixed'),\n"
                       "          api.settings_has_section(1, 'mixed'),\n"
                       "          'web_browser' in api.settings_keys(1, 'external'),\n"
                       "          'Mixed' in api.settings_sections(1),\n"
                       "          api.settings_get(0, 'external', 'web_browser'),\n"
                       "          api.settings_sections(0), api.settings_keys(7, None)]"),
              "['firefox %1', True, False, True, False, True, True, None, [], []]");
    EXPECT_EQ(evaluate("try:\n    api.settings_get(1, 3, 'x')\nexcept TypeError:\n"
                       "    result = 'refused'"),
              "refused");
}

// Plugins read the proxy setting as written; quorvalent_net resolves
// "system" through the environment as the program does.
TEST_F(ApiFunctions, TheProxySettingAsWrittenAndTheProxiesItMeans) {
    auto app = qvtest::ApiServices::install();
    // For "system" the proxies come from the environment: HTTP_PROXY supplies http, and ALL_PROXY
    // fills both https and ftp. For "none" the result is empty, and an explicit list is read one
    // "scheme=url" line at a time.
    const std::pair<const wchar_t*, const char*> rows[] = {
        {L"system", "('system', {'http': 'http://near:3128', 'https': 'socks5://all:1080', "
                    "'ftp': 'socks5://all:1080'})"},
        {L"none", "('none', {})"},
        {L"http=http://h:81\nhttps=http://s:82",
         "('http=http://h:81\\nhttps=http://s:82', {'http': 'http://h:81', 'https': "
         "'http://s:82'})"},
    };
    for (const auto& [setting, expected] : rows) {
        auto config = std::make_shared<AppConfig>();
        config->settingsStore.set(L"network", L"proxy", setting);
        app->setConfig(config);
        // Every *_proxy variable is removed before the two known ones are set, and os.environ is
        // restored in finally, so the host's proxy settings neither change the result nor are left
        // altered.
        EXPECT_EQ(evaluate("import os, quorvalent_net\n"
                           "saved = dict(os.environ)\n"
                           "for name in [n for n in os.environ if n.lower().endswith('_proxy')]:\n"
                           "    del os.environ[name]\n"
                           "os.environ.update(HTTP_PROXY='http://near:3128', "
                           "ALL_PROXY='socks5://all:1080')\n"
                           "try:\n"
                           "    result = (api.settings_get(1, 'network', 'proxy'), "
                           "quorvalent_net.proxies())\n"
                           "finally:\n"
                           "    os.environ.clear()\n"
                           "    os.environ.update(saved)\n"),
                  expected)
            << wstr::toUtf8(setting);
    }
}

// The helpers the program calls to show files and open addresses run the
// configured programs.
TEST_F(ApiFunctions, UtilityModuleUsesTheExternalSettings) {
    auto app = qvtest::ApiServices::install();
    auto config = std::make_shared<AppConfig>();
    config->settingsStore.set(L"external", L"web_browser", L"/usr/bin/browser --new %1");
    config->settingsStore.set(L"external", L"file_explorer", L"/bin/true --select");
    config->settingsStore.set(L"external", L"editor", L"/bin/true --line=1 %1");
    app->setConfig(config);
    // %1 is replaced by the argument in double quotes; file_explorer has no %1, so the quoted path
    // is appended to it.
    EXPECT_EQ(evaluate("import quorvalent_util as qvu\n"
                       "result = [qvu.web_browser_command(url='https://a.example/b c'),\n"
                       "          qvu.explore_file(file='/tmp/some file.txt'),\n"
                       "          qvu.edit_file(file='/tmp/some file.txt')]"),
              "['/usr/bin/browser --new \"https://a.example/b c\"', "
              "'/bin/true --select \"/tmp/some file.txt\"', "
              "'/bin/true --line=1 \"/tmp/some file.txt\"']");
}

// A helper that cannot run says in words what was missing and which setting
// supplies it: the OSError's strerror and str() are those words, its errno
// None (the program's numbers are no errno).
TEST_F(ApiFunctions, UtilityFailuresSayInWordsWhichSettingSuppliesAProgram) {
    auto app = qvtest::ApiServices::install();
    auto config = std::make_shared<AppConfig>();
    app->setConfig(config);
    qvtest::TempDir dir;
    const std::string file = dir.write("notes/a.txt", "text").string();
    const std::string folder = (dir.path() / "notes").string();
    qvtest::ScopedEnv env;
    // PATH points at the temporary folder, so no opener program can be found, and VISUAL and
    // EDITOR are unset so no editor comes from the environment.
    env.set("PATH", dir.str()).unset("VISUAL").unset("EDITOR");
    const std::string noOpener = ": No program to open it was found: install xdg-utils, which "
                                 "provides the desktop's opener xdg-open. Or set ";
    const std::string section = " in the [external] section of your configuration.";
    struct Case {
        std::string call;
        std::string editor; // the [external] editor setting
        std::string words;
    };
    // explore_file names the folder that holds the file; the last case, with a missing configured
    // editor, names the command line that was run and the setting it came from.
    const Case cases[] = {
        {"qvu.explore_file(" + quoted(file) + ")", "",
         "Cannot open \"" + folder + "\"" + noOpener + "file_explorer" + section},
        {"qvu.edit_file(" + quoted(file) + ")", "",
         "Cannot open \"" + file + "\"" + noOpener + "editor" + section},
        {"qvu.web_browser_command('qvtest-scheme://page', True)", "",
         "Cannot open \"qvtest-scheme://page\"" + noOpener + "web_browser" + section},
        {"qvu.open_file('/no/such/file')", "",
         "Cannot open \"/no/such/file\": The system cannot find the file specified."},
        {"qvu.edit_file(" + quoted(file) + ")", "no-such-editor --line=1",
         "Cannot open \"" + file +
             "\": The system cannot find the file specified. It ran "
             "no-such-editor --line=1 " +
             file + ", the editor setting" + section},
    };
    for (const Case& c : cases) {
        // The editor setting is replaced on each pass; the first four cases set it to the empty
        // string.
        config->settingsStore.set(L"external", L"editor", wstr::fromUtf8(c.editor.c_str()));
        // The words are returned only for an OSError whose errno is None and whose str() equals
        // its strerror; any other error shows as repr(e) in the failure.
        EXPECT_EQ(evaluate("import quorvalent_util as qvu\n"
                           "try:\n    " +
                           c.call +
                           "\n    result = 'no error'\n"
                           "except OSError as e:\n"
                           "    result = e.strerror if e.errno is None and str(e) == e.strerror "
                           "else repr(e)\n"),
                  c.words)
            << c.call;
    }
}

} // namespace
