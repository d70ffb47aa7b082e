/*
 * Tests for environment lookups and program resolution: %NAME% expansion, the upper-cased
 * environment block, lookups while the environment table is replaced, PATH and PATHEXT parsing,
 * extension checks, and finding executables and command lines. Each test sets variables through a
 * scoped environment and builds programs in temporary folders. The resolution fixture places a
 * program named tool in both folders, other.sh only in the second, and a non-executable file and a
 * subfolder only in the first, with PATH listing the first folder before the second.
 */
#include "core/SysEnv.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "core/Event.h"
#include "platform/Environment.h"
#include "tests/core/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

wstr wide(const fs::path& path) {
    return wstr::fromUtf8(path.c_str());
}

// Writes a shell script and sets only the owner's permissions; without executable it can be read
// and written but not run.
void writeProgram(const qvtest::TempDir& dir, const std::string& name, bool executable = true) {
    fs::path file = dir.write(name, "#!/bin/sh\n");
    fs::permissions(file, executable ? fs::perms::owner_all
                                     : fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SysEnv, ExpandEnvVars) {
    qvtest::ScopedEnv env;
    env.set("QV_HOME", "/home/q").set("QV_Mixed", "m").set("QV_EMPTY", "").unset("QV_UNSET");
    struct Case {
        const wchar_t* text;
        const wchar_t* expanded;
    };
    // A single '%' with no closing one is left as it is, and an empty name such as "%%" is not
    // looked up, so its second '%' can open a name.
    const Case cases[] = {
        {L"%QV_HOME%/x", L"/home/q/x"},
        {L"%qv_home%", L"/home/q"}, // not found as written: looked up without case
        {L"%QV_MIXED%", L"m"},
        {L"[%QV_EMPTY%]", L"[]"},
        {L"%QV_UNSET%", L"%QV_UNSET%"},
        {L"%QV_UNSET%QV_HOME%", L"%QV_UNSET/home/q"}, // the closing '%' may open the next name
        {L"100%", L"100%"},
        {L"%%", L"%%"},
        {L"%%QV_HOME%", L"%/home/q"},
        {L"a%QV_HOME%b%QV_HOME%c", L"a/home/qb/home/qc"},
        {L"", L""},
    };
    // Both forms are checked so the returning and in-place expansions agree case by case.
    for (const auto& c : cases) {
        EXPECT_EQ(Sys::expandEnvVars(c.text), c.expanded) << c.text;
        wstr inPlace = c.text;
        Sys::expandEnvVarsInPlace(inPlace);
        EXPECT_EQ(inPlace, c.expanded) << c.text;
    }
}

TEST(SysEnv, EnvironmentBlockUpperCasesNames) {
    qvtest::ScopedEnv env;
    env.set("qv_lower", "value=with=equals");
    Sys::EnvironmentMap block = Sys::environmentBlock();
    ASSERT_TRUE(block.count(L"QV_LOWER"));
    // The value is split from the name at the first '=' only, so equals signs inside it are kept.
    EXPECT_EQ(block[L"QV_LOWER"], L"value=with=equals");
    EXPECT_FALSE(block.count(L"qv_lower"));
}

// Lookups read the program's table while another thread replaces it, as an
// environment reload does; the process environment is never changed.
TEST(SysEnv, LookupsWhileTheEnvironmentIsReplaced) {
    const Platform::env::Variables saved = Platform::env::all();
    Event reading(false);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            Sys::expandEnvVars(L"%qv_sysenv_race%");
            Sys::environmentBlock();
            reading.set();
        }
    });
    // Waits until the reader has finished at least one pass before the first replacement.
    ASSERT_EQ(reading.wait(5000), Platform::WAIT_OBJECT_0);
    for (int round = 0; round < 20; ++round) {
        Platform::env::Variables next = saved;
        // The table alternates between 300 extra variables and one, so each replacement differs
        // greatly in size.
        for (int i = 0; i < (round % 2 ? 1 : 300); ++i)
            next["QV_SYSENV_FILL" + std::to_string(i)] = "x";
        next["QV_SYSENV_RACE"] = std::to_string(round);
        Platform::env::replace(next);
        // Resetting and waiting makes the reader set the event again after this replacement.
        reading.reset();
        ASSERT_EQ(reading.wait(5000), Platform::WAIT_OBJECT_0);
        // The lower-case name finds QV_SYSENV_RACE, and the value is the current round's.
        EXPECT_EQ(Sys::expandEnvVars(L"%qv_sysenv_race%"), std::to_wstring(round));
    }
    done = true;
    reader.join();
    Platform::env::replace(saved);
    EXPECT_EQ(std::getenv("QV_SYSENV_RACE"), nullptr);
}

// Relative parts would look in the current folder.
TEST(SysEnv, SearchPathKeepsExistingFoldersInOrder) {
    qvtest::TempDir a, b;
    qvtest::ScopedEnv env;
    env.set("PATH", b.str() + "::.:" + a.str() + ":" + a.str() + "/missing:./:" + b.str() + "/");
    // Empty parts, ".", "./" and the missing folder are dropped; b and "b/" differ as text, so
    // both stay, in PATH order.
    EXPECT_EQ(Sys::searchPath(),
              (std::vector<wstr>{wide(b.path()), wide(a.path()), wide(b.path()) + L"/"}));
    env.unset("PATH");
    EXPECT_TRUE(Sys::searchPath().empty());
}

TEST(SysEnv, PathExtensionsGetTheirDot) {
    qvtest::ScopedEnv env;
    env.set("PATHEXT", ".EXE;COM;;.Bat");
    // Parts are split at ';', empty parts are skipped, a missing dot is added and the case is
    // kept.
    EXPECT_EQ(Sys::pathExtensions(), (std::vector<wstr>{L".EXE", L".COM", L".Bat"}));
    env.unset("PATHEXT");
    EXPECT_TRUE(Sys::pathExtensions().empty());
}

TEST(SysEnv, HasExtensionIn) {
    // The comparison ignores case.
    EXPECT_TRUE(Path::hasExtensionIn(L"tool.EXE", {L".com", L".exe"}));
    EXPECT_FALSE(Path::hasExtensionIn(L"tool", {L".exe"}));
    EXPECT_FALSE(Path::hasExtensionIn(L"tool.sh", {L".exe"}));
    // A name that is only a dot and an extension has no extension.
    EXPECT_FALSE(Path::hasExtensionIn(L".exe", {L".exe"}));
}

class ResolveExecutable : public ::testing::Test {
protected:
    void SetUp() override {
        writeProgram(first, "tool");
        writeProgram(second, "tool");
        writeProgram(second, "other.sh");
        writeProgram(first, "plain.txt", false);
        fs::create_directories(first.path() / "folder");
        fs::permissions(first.path() / "folder", fs::perms::owner_all);
        // PATHEXT is unset so only an explicit extension list adds extensions.
        env.set("PATH", first.str() + ":" + second.str()).unset("PATHEXT");
    }

    qvtest::TempDir first, second;
    qvtest::ScopedEnv env;
};

TEST_F(ResolveExecutable, BareNamesFollowTheFolderOrder) {
    // Spaces around the name are trimmed, and the first folder wins over the second.
    EXPECT_EQ(Sys::resolveExecutable(L"  tool ", {}, {}), wide(first.path() / "tool"));
    // A given folder list is searched instead of PATH.
    EXPECT_EQ(Sys::resolveExecutable(L"tool", {wide(second.path())}, {}),
              wide(second.path() / "tool"));
    EXPECT_EQ(Sys::resolveExecutable(L"other.sh", {}, {}), wide(second.path() / "other.sh"));
}

// Variables are expanded before the name is told to be a path or a bare
// name: a variable that holds a folder makes a path, one that holds a bare
// name is searched in PATH, and a name that only looks bare before the
// expansion is never searched as written.
TEST_F(ResolveExecutable, VariablesAreExpandedBeforeTheNameIsJudged) {
    env.set("QV_TOOLS", second.str()).set("QV_TOOL", "other.sh").set("QV_REL", "sub/tool");
    writeProgram(second, "sub/tool");
    EXPECT_EQ(Sys::resolveExecutable(L"%QV_TOOLS%/tool", {}, {}), wide(second.path() / "tool"));
    EXPECT_EQ(Sys::resolveExecutable(L"%QV_TOOL%", {}, {}), wide(second.path() / "other.sh"));
    // The expanded "sub/tool" contains a slash, so it is looked up from the current folder, where
    // it does not exist.
    EXPECT_EQ(Sys::resolveExecutable(L"%QV_REL%", {}, {}), L"")
        << "a path from the current folder, not a name searched in PATH";
}

TEST_F(ResolveExecutable, OnlyExecutableRegularFiles) {
    // Each case fails for its own reason: not executable, a folder, missing, or blank after
    // trimming.
    EXPECT_EQ(Sys::resolveExecutable(L"plain.txt", {}, {}), L"");
    EXPECT_EQ(Sys::resolveExecutable(L"folder", {}, {}), L"");
    EXPECT_EQ(Sys::resolveExecutable(L"missing", {}, {}), L"");
    EXPECT_EQ(Sys::resolveExecutable(L"   ", {}, {}), L"");
}

TEST_F(ResolveExecutable, MissingFoldersNeverFallBackToPath) {
    // The listed folder does not exist, and PATH is not searched in its place.
    EXPECT_EQ(Sys::resolveExecutable(L"tool", {wide(first.path() / "nope")}, {}), L"");
    env.unset("PATH");
    EXPECT_EQ(Sys::resolveExecutable(L"tool", {}, {}), L"");
}

TEST_F(ResolveExecutable, ExtensionsAreTriedAfterTheNameItself) {
    // The name is tried bare first and does not exist; " sh " is trimmed and given its dot, and
    // the empty extension is skipped.
    EXPECT_EQ(Sys::resolveExecutable(L"other", {}, {L" sh ", L""}),
              wide(second.path() / "other.sh"));
    env.set("PATHEXT", ".sh");
    // With no list given, PATHEXT supplies the extensions.
    EXPECT_EQ(Sys::resolveExecutable(L"other", {}, {}), wide(second.path() / "other.sh"));
    // A name that carries a listed extension is only tried as it is.
    EXPECT_EQ(Sys::resolveExecutable(L"tool.sh", {}, {}), L"");
}

TEST_F(ResolveExecutable, PathsAndVariables) {
    env.set("QV_BIN", second.str());
    // A name that expands to a path ignores the folder list.
    EXPECT_EQ(Sys::resolveExecutable(L"%QV_BIN%/tool", {wide(first.path())}, {}),
              wide(second.path() / "tool"));
    EXPECT_EQ(Sys::resolveExecutable(wide(first.path() / "plain.txt"), {}, {}), L"");
    // An extension is added to a full path as well as to a bare name.
    EXPECT_EQ(Sys::resolveExecutable(wide(second.path() / "other"), {}, {L".sh"}),
              wide(second.path() / "other.sh"));
}

TEST_F(ResolveExecutable, ResolveCommandLine) {
    fs::create_symlink(second.path() / "tool", first.path() / "linked");
    // Only the program name is resolved; the arguments, including the quoted one, are kept as
    // given.
    EXPECT_EQ(Sys::resolveCommandLine(L"tool \"a b\" c", {}, {}),
              Sys::resolveExecutable(L"tool", {}, {}) + L" \"a b\" c");
    // A link to a program keeps the name it is called by.
    EXPECT_EQ(Sys::resolveCommandLine(L"linked", {}, {}), wide(first.path() / "linked"));
    // An unresolved program makes the whole result empty, not just the name.
    EXPECT_EQ(Sys::resolveCommandLine(L"missing x", {}, {}), L"");
    EXPECT_EQ(Sys::resolveCommandLine(L"  ", {}, {}), L"");
}

} // namespace
