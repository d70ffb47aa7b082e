/*
 * Tests the start's command-line handling in three ways: forwardToRunningInstance against a
 * FakeInstance whose answers each row scripts, answerHelpOrUnknownOption writing into temporary
 * files, and SocketRunningInstance against a real listening socket. The fake records the messages
 * it is sent, whether it was waited for and whether it was terminated. Each row then compares the
 * returned handled flag, the start command, the exit code and those records with what it expects.
 * The socket tests check that a server owned by another uid gets no request, and that a process id
 * is watched only while its server still holds the connection.
 */
#include "app/Entry.h"

#include "app/RunningInstance.h"
#include "platform/InstanceSocket.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// A running instance that answers as the row says and records what it is asked.
class FakeInstance : public RunningInstance {
public:
    // What find reports; false makes the row behave as if no instance answers, so show starts,
    // hide fails with 1 and exit succeeds with nothing sent.
    bool present = true;
    // Returned by processId; the row that sets 0 still expects the exit message sent, but exit
    // code 1.
    uint32_t pid = 4242;
    bool canOpen = true;
    // Returned by waitForExit; TimedOut makes forwardToRunningInstance call terminate, Failed
    // gives exit code 1 without a kill.
    WaitResult waitResult = Ended;
    bool canTerminate = true;

    // Every message in the order sent, compared whole with the row's list, so an extra or repeated
    // message fails the row.
    std::vector<uint32_t> sent;
    bool waited = false;
    bool terminated = false;

    // Returned by unreachable(); together with present false it models a profile holder that does
    // not answer, which the rows expect to end the start with code 2 and no message.
    std::string unreachableText;

    bool find() override { return present; }
    std::string unreachable() override { return unreachableText; }
    uint32_t processId() override { return pid; }
    bool openProcess() override { return canOpen; }
    void send(uint32_t message) override { sent.push_back(message); }
    // Also checks that the caller passes exitWaitMs, so a caller using another timeout fails here.
    WaitResult waitForExit(uint32_t timeoutMs) override {
        waited = true;
        EXPECT_EQ(timeoutMs, exitWaitMs);
        return waitResult;
    }
    bool terminate() override {
        terminated = true;
        return canTerminate;
    }
};

// One case: command is what forwardToRunningInstance stores, handled is its return value, and
// exitCode counts only when handled is true.
struct Row {
    const char* name;
    std::vector<wstr> args;
    std::function<void(FakeInstance&)> setUp;
    uint32_t command;
    bool handled;
    uint32_t exitCode;
    // The rows pair --exit with 1501, --show with 1510 and --hide with 1511.
    std::vector<uint32_t> sent;
    bool killed = false; // only an instance watched since the request
};

} // namespace

// Each row builds a fresh fake, so nothing recorded leaks from one row into the next.
TEST(Entry, CommandLineForwarding) {
    auto none = [](FakeInstance&) {};
    auto absent = [](FakeInstance& f) { f.present = false; };
    auto unreachable = [](FakeInstance& f) {
        f.present = false;
        f.unreachableText = "Quorvalent already runs as process 4242 but does not answer.";
    };
    // Matching is exact: "--show --exit" sends only 1501, "--Show", "--show=1" and "/show" fall
    // back to StartNormal, and argv[0] is never read as a request.
    const std::vector<Row> rows = {
        {"no argument starts normally", {L"qv"}, none, StartNormal, false, 0, {}},
        {"autorun starts normally", {L"qv", L"--autorun"}, none, StartNormal, false, 0, {}},
        {"exit ends the running instance", {L"qv", L"--exit"}, none, StartExit, true, 0, {1501}},
        {"exit without an instance", {L"qv", L"--exit"}, absent, StartExit, true, 0, {}},
        {"the last request wins: exit",
         {L"qv", L"--show", L"--exit"},
         none,
         StartExit,
         true,
         0,
         {1501}},
        {"the last request wins: show",
         {L"qv", L"--exit", L"--show"},
         none,
         StartShow,
         true,
         0,
         {1510}},
        {"show is forwarded", {L"qv", L"--show"}, none, StartShow, true, 0, {1510}},
        {"show without an instance starts", {L"qv", L"--show"}, absent, StartShow, false, 0, {}},
        {"hide is forwarded", {L"qv", L"--hide"}, none, StartHide, true, 0, {1511}},
        {"hide without an instance fails", {L"qv", L"--hide"}, absent, StartHide, true, 1, {}},
        {"letter case matters", {L"qv", L"--Show"}, none, StartNormal, false, 0, {}},
        {"a value after it is another word", {L"qv", L"--show=1"}, none, StartNormal, false, 0, {}},
        {"a slash is not two dashes", {L"qv", L"/show"}, none, StartNormal, false, 0, {}},
        {"argument 0 is the program", {L"--exit"}, none, StartNormal, false, 0, {}},
        // The profile's holder started with another runtime folder and does
        // not answer: no start of its own, whatever the request.
        {"show to a holder out of reach", {L"qv", L"--show"}, unreachable, StartShow, true, 2, {}},
        {"hide to a holder out of reach", {L"qv", L"--hide"}, unreachable, StartHide, true, 2, {}},
        {"exit to a holder out of reach", {L"qv", L"--exit"}, unreachable, StartExit, true, 2, {}},
        {"an unknown process id fails",
         {L"qv", L"--exit"},
         [](FakeInstance& f) { f.pid = 0; },
         StartExit,
         true,
         1,
         {1501}},
        {"an unwatchable process fails",
         {L"qv", L"--exit"},
         [](FakeInstance& f) { f.canOpen = false; },
         StartExit,
         true,
         1,
         {1501}},
        {"a failed wait fails",
         {L"qv", L"--exit"},
         [](FakeInstance& f) { f.waitResult = RunningInstance::Failed; },
         StartExit,
         true,
         1,
         {1501}},
        {"an instance that stays is killed",
         {L"qv", L"--exit"},
         [](FakeInstance& f) { f.waitResult = RunningInstance::TimedOut; },
         StartExit,
         true,
         3,
         {1501},
         true},
        {"an instance that cannot be ended fails",
         {L"qv", L"--exit"},
         [](FakeInstance& f) {
             // terminate is still called, so killed is true, but its failure turns code 3 into 1.
             f.waitResult = RunningInstance::TimedOut;
             f.canTerminate = false;
         },
         StartExit,
         true,
         1,
         {1501},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeInstance instance;
        row.setUp(instance);
        uint32_t command = 0;
        // Starts at 99, which no row expects, so a handled row that leaves the code unset fails.
        uint32_t exitCode = 99;
        EXPECT_EQ(forwardToRunningInstance(row.args, instance, command, exitCode), row.handled);
        EXPECT_EQ(command, row.command);
        // An unhandled row leaves the code to the start that follows, so it is not compared.
        if (row.handled) {
            EXPECT_EQ(exitCode, row.exitCode);
        }
        EXPECT_EQ(instance.sent, row.sent);
        EXPECT_EQ(instance.terminated, row.killed);
    }
}

namespace {

// What a stream opened by tmpfile holds.
std::string contents(std::FILE* file) {
    // Writes left the position at the end; without the rewind fgetc would hit EOF at once.
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    return text;
}

} // namespace

// "--help" prints the usage and gives 0; an option the program does not know
// names it, prints the usage on the error stream and gives 2; the first of
// them decides, and the start commands and plain words are left to the start.
TEST(Entry, HelpAndUnknownOptionsAreAnsweredBeforeTheStart) {
    // An empty code means the start goes on; the first unknown option or --help met from argv[1]
    // onward decides.
    struct Case {
        const char* name;
        std::vector<wstr> args;
        std::optional<int> code;
        const char* out; // the text that starts each stream, "" for nothing
        const char* err;
    };
    const Case cases[] = {
        {"help", {L"qv", L"--help"}, 0, "Usage: quorvalent ", ""},
        {"help after a request", {L"qv", L"--show", L"--help"}, 0, "Usage: quorvalent ", ""},
        {"unknown option",
         {L"qv", L"--bogus"},
         2,
         "",
         "quorvalent: unknown option --bogus\nUsage: "},
        {"letter case matters", {L"qv", L"--Show"}, 2, "", "quorvalent: unknown option --Show\n"},
        {"a value after it", {L"qv", L"--show=1"}, 2, "", "quorvalent: unknown option --show=1\n"},
        {"one dash", {L"qv", L"-h"}, 2, "", "quorvalent: unknown option -h\n"},
        {"the first decides", {L"qv", L"-x", L"--help"}, 2, "", "quorvalent: unknown option -x\n"},
        {"help before an unknown option", {L"qv", L"--help", L"-x"}, 0, "Usage: ", ""},
        {"requests start", {L"qv", L"--exit", L"--show", L"--hide", L"--autorun"}, {}, "", ""},
        {"words are ignored", {L"qv", L"foo", L"/show"}, {}, "", ""},
        {"argument 0 is the program", {L"--bogus"}, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each stream is closed by fclose when the case ends, even after a failed assertion.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
        ASSERT_TRUE(out && err);
        EXPECT_EQ(answerHelpOrUnknownOption(c.args, out.get(), err.get()), c.code);
        const std::string printed = contents(out.get());
        const std::string complained = contents(err.get());
        EXPECT_TRUE(printed.starts_with(c.out)) << printed;
        EXPECT_TRUE(complained.starts_with(c.err)) << complained;
        // An empty expected prefix must mean nothing was written at all, since starts_with with ""
        // always holds.
        EXPECT_EQ(printed.empty(), *c.out == '\0') << printed;
        EXPECT_EQ(complained.empty(), *c.err == '\0') << complained;
        // Whatever prints it, the usage names every option.
        for (const char* option : {"--show", "--hide", "--exit", "--help"})
            EXPECT_EQ((printed + complained).find(option) != std::string::npos, c.code.has_value())
                << option;
    }
}

// The wait must come before the kill, and an instance ending within the wait must never be
// terminated.
TEST(Entry, AnExitRequestWaitsBeforeItEndsTheInstance) {
    FakeInstance instance;
    instance.waitResult = RunningInstance::TimedOut;
    uint32_t command = 0;
    uint32_t exitCode = 0;
    forwardToRunningInstance({L"qv", L"--exit"}, instance, command, exitCode);
    EXPECT_TRUE(instance.waited);
    EXPECT_TRUE(instance.terminated);

    FakeInstance ending;
    forwardToRunningInstance({L"qv", L"--exit"}, ending, command, exitCode);
    EXPECT_TRUE(ending.waited);
    EXPECT_FALSE(ending.terminated) << "an instance that ends in time is left alone";
}

// Another user who answers at the socket is not the user's instance: no
// request reaches it, none of them reports success, and --exit signals
// nothing (the server is this test's own process). The expected owner
// stands in for a second user.
TEST(Entry, AServerOfAnotherUserGetsNoRequestAndNothingSucceeds) {
    qvtest::TempDir dir;
    const std::string path = (dir.path() / "sock").string();
    Platform::UniqueFd server = Platform::InstanceSocket::listen(path);
    ASSERT_TRUE(server.valid());
    for (const wchar_t* request : {L"--show", L"--hide", L"--exit"}) {
        SCOPED_TRACE(wstr::toUtf8(request));
        // The expected owner is one above the real euid, so the test's own listening process
        // counts as another user.
        SocketRunningInstance instance(path, {}, geteuid() + 1);
        uint32_t command = 0;
        uint32_t exitCode = 99;
        // Handled with code 2: the start neither runs its own instance nor reports success.
        EXPECT_TRUE(forwardToRunningInstance({L"qv", request}, instance, command, exitCode));
        EXPECT_EQ(exitCode, 2u);
        EXPECT_NE(instance.unreachable().find("Another user (uid " + std::to_string(geteuid()) +
                                              ") answers at " + path),
                  std::string::npos)
            << instance.unreachable();
        // The instance did connect in order to learn the server's owner, so each round leaves one
        // connection queued to accept.
        Platform::UniqueFd connection = Platform::InstanceSocket::accept(server.get());
        ASSERT_TRUE(connection.valid());
        EXPECT_EQ(Platform::InstanceSocket::readRequest(connection.get()), std::nullopt)
            << "no message was sent";
    }
}

// The server's process id names it only while it still holds the
// connection: once it has ended, the id may be another process's, which
// --exit must never watch (nor kill).
TEST(Entry, TheInstanceIsWatchedOnlyWhileItsServerHoldsTheConnection) {
    qvtest::TempDir dir;
    const std::string path = (dir.path() / "sock").string();
    // The child reports on ready whether listen worked, then blocks on gate until the parent
    // closes its write end.
    int ready[2], gate[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(gate), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Only the child runs this branch; _exit skips the destructors and exit handlers copied from
    // the test process.
    if (child == 0) {
        close(ready[0]);
        close(gate[1]);
        const Platform::UniqueFd server = Platform::InstanceSocket::listen(path);
        char byte = server.valid() ? 1 : 0;
        [[maybe_unused]] const ssize_t sent = write(ready[1], &byte, 1);
        // Returns 0 once the parent closes gate[1], after which the child ends and its socket
        // closes.
        [[maybe_unused]] const ssize_t got = read(gate[0], &byte, 1);
        _exit(0);
    }
    close(ready[1]);
    close(gate[0]);
    char listening = 0;
    ASSERT_EQ(read(ready[0], &listening, 1), 1);
    ASSERT_EQ(listening, 1);
    // Both objects connect while the server is alive; only live opens the process before it ends.
    SocketRunningInstance live(path);
    ASSERT_TRUE(live.find());
    EXPECT_EQ(live.processId(), static_cast<uint32_t>(child));
    SocketRunningInstance gone(path);
    ASSERT_TRUE(gone.find());
    EXPECT_TRUE(live.openProcess()) << "the server still holds it";

    close(gate[1]); // the server ends; its id stays unreaped, as a reused one would stay alive
    // live has watched the child since openProcess, so it sees the end even though the zombie
    // keeps the pid.
    EXPECT_EQ(live.waitForExit(60000), RunningInstance::Ended);
    // gone tries only after the server ended, so the pid no longer counts as its server's and is
    // refused.
    EXPECT_FALSE(gone.openProcess());
    EXPECT_FALSE(gone.terminate()) << "nothing is watched, nothing is killed";
    int status = 0;
    // Reaps the child that was left unreaped on purpose, so no zombie outlives the test.
    EXPECT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
}
