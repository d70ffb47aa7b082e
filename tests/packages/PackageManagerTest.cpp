/*
 * Exercises PackageManager through a ManagerHarness with fake packages and plugins. Each test
 * starts the manager and pulls queued plugin messages with take. It then runs them on the test
 * thread or on a RunningTask, and asserts on pending counts, caller states, catalog contents, log
 * records and statistics snapshots. Gates hold a plugin hook or a package load at a known point,
 * so the test thread can call the manager while that work is blocked. Tests whose loader threads
 * may outlive them keep the state those threads touch in a shared_ptr captured by value.
 */
#include "packages/PackageManager.h"

#include "packages/PackageInternal.h"
#include "platform/ThreadId.h"
#include "tests/packages/PackageFakes.h"
#include "tests/packages/PythonEnvironment.h"
#include "tests/support/LogRecords.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using qvtest::AppScope;
using qvtest::Gate;
using qvtest::ManagerHarness;
using qvtest::PackageSpec;
using qvtest::RunningTask;
using qvtest::TestPlugin;

// Only the numeric plugin id from parseFullName is used; the package name it writes out is
// discarded.
uint64_t idOf(const wstr& fullName) {
    wstr packageName;
    return Plugin::parseFullName(fullName, packageName);
}

// Pending messages of one plugin and kind, as the statistics show them.
std::size_t pendingCount(const PackageManager& manager, const wstr& fullName, uint32_t kind) {
    // Reads a fresh getFullStats snapshot, so the count reflects the manager at the time of the
    // call. Each matching task adds the bool result, 1 or 0.
    std::size_t count = 0;
    for (const auto& task : manager.getFullStats().pendingTasks)
        count += task->pluginId == idOf(fullName) && task->kind == kind;
    return count;
}

// The item is tied to the plugin's id so the catalog credits it to that plugin. Its second text is
// "t-" plus the label, so "hit" gives "t-hit".
CatalogItemPtr itemOf(const Plugin& plugin, const wstr& label) {
    return std::make_shared<CatalogItem>(plugin.id(), CatalogItem::keyword, label, wstr(),
                                         L"t-" + label, CatalogItem::forbidden, false,
                                         CatalogItem::keepall, 0, wstr());
}

// Records of the level whose text holds the piece.
std::size_t countContaining(const qvtest::LogRecords& log, Logger::Level level, const wstr& piece) {
    // Same bool-sum pattern as pendingCount, over every record the capture holds, matching a
    // substring rather than the whole message.
    std::size_t count = 0;
    for (const auto& item : log.all())
        count += item->level == level && item->message.find(piece) != wstr::npos;
    return count;
}

// Suggest broadcasts carry only the typed text; the second argument is left empty.
PluginMsg::Data typed(const wstr& text) {
    return PluginMsg::Data::suggestion(text, {});
}

// Each test starts the manager with ToolA (plugin Finder) and the internal
// package, and has let ToolA.Finder's "start" run.
struct Started {
    // The default fixture gives ToolA a single plugin named Finder. Tests pass a tweak to shorten
    // the manager's timing options, or a fixture with a load hook to block the load.
    explicit Started(const ManagerHarness::Tweak& tweak = {},
                     PackageSpec fixture = qvtest::plugins({L"Finder"}))
        : harness(app, tweak) {
        // The package is added before start so the first load sees it.
        harness.addPackage("ToolA", std::move(fixture));
        harness.start();
    }
    // Taking the start message blocks until the manager has queued it; running it is what later
    // releases that plugin's catalog.
    void runStart() { qvtest::runTask(harness.take(L"ToolA.Finder", PluginMsg::kindStart)); }
    std::shared_ptr<TestPlugin> finder() { return harness.plugin(L"ToolA", L"Finder"); }

    // app must stay declared before harness: members are built in declaration order and harness is
    // built from app. In reverse order harness would receive an unconstructed scope; destruction
    // runs the other way, so harness goes first.
    AppScope app;
    ManagerHarness harness;
};

TEST(PackageManager, StartLoadsTheInternalPackageAndThoseOnDisk) {
    AppScope app;
    ManagerHarness harness(app);
    harness.addPackage("ToolB", qvtest::plugins({L"Finder"}));
    harness.addPackage("ToolA", qvtest::plugins({L"Finder", L"Opener"}));
    harness.start();
    // Waiting for ToolB's start message shows the load pass reached the last package before any
    // assertions.
    ASSERT_TRUE(harness.take(L"ToolB.Finder", PluginMsg::kindStart));
    ASSERT_TRUE(harness.passes(2));
    PackageManager& manager = *harness.manager();

    // Revision 1 is the first load of each package, including the internal one.
    for (const wstr name : {L"Internal", L"ToolA", L"ToolB"})
        EXPECT_TRUE(manager.findPackage(Package::idOf(name), 1)) << wstr::toUtf8(name);
    std::vector<PackageManager::PackageEntry> expected = {{Package::idOf(L"Internal"), L"Internal"},
                                                          {Package::idOf(L"ToolA"), L"ToolA"},
                                                          {Package::idOf(L"ToolB"), L"ToolB"}};
    // listPackages is compared against an id-sorted list, so the expected entries are sorted the
    // same way instead of by name.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(manager.listPackages(false), expected);
    // knownIds mixes package ids with the ids of every plugin, here Internal.About plus the three
    // disk plugins.
    EXPECT_EQ(
        manager.knownIds(),
        (std::set<uint64_t>{Package::idOf(L"Internal"), Package::idOf(L"ToolA"),
                            Package::idOf(L"ToolB"), idOf(L"Internal.About"), idOf(L"ToolA.Finder"),
                            idOf(L"ToolA.Opener"), idOf(L"ToolB.Finder")}));
    EXPECT_EQ(manager.pluginFullName(idOf(L"ToolA.Opener")), L"ToolA.Opener");
    bool found = true;
    // An unknown plugin id still yields a printable name, the formatted id, and reports the miss
    // through the found flag.
    EXPECT_EQ(manager.pluginFullName(idOf(L"ToolA.Gone"), &found),
              formatFullId(idOf(L"ToolA.Gone")));
    EXPECT_FALSE(found);
    // A started manager has registered one listener with the application, and requested a timer
    // with id 5 and a 100 ms delay.
    EXPECT_EQ(app->listenerCount(), 1u);
    const auto timers = app->takeTimers();
    EXPECT_NE(std::find(timers.begin(), timers.end(), std::pair<uint32_t, uint32_t>(5, 100)),
              timers.end());
}

// "start" runs alone: its plugin's "catalog" stays pending until it ended,
// while other plugins go on.
TEST(PackageManager, StartRunsAloneAndCatalogFollows) {
    Started s;
    // Taking start without running it keeps the plugin inside its exclusive start phase for the
    // rest of the first half.
    auto start = s.harness.take(L"ToolA.Finder", PluginMsg::kindStart);
    ASSERT_TRUE(start);
    ASSERT_TRUE(s.harness.take(L"Internal.About", PluginMsg::kindStart));
    ASSERT_TRUE(s.harness.passes(3));
    // The catalog request exists but is held back; the loop below confirms nothing of this plugin
    // reached the pool.
    EXPECT_EQ(pendingCount(*s.harness.manager(), L"ToolA.Finder", PluginMsg::kindCatalog), 1u);
    for (const auto& msg : s.harness.pool().pushed())
        EXPECT_FALSE(msg->pluginId() == idOf(L"ToolA.Finder"));

    qvtest::runTask(std::move(start));
    auto catalog = s.harness.take(L"ToolA.Finder", PluginMsg::kindCatalog);
    ASSERT_TRUE(catalog);
    // The first catalog of a plugin carries sequence 1 when no other catalog request was made.
    EXPECT_EQ(catalog->sequence(), 1u);
}

// Typing merges into one pending "suggest" (latest text) while the plugin's
// "start" runs; once a suggestion runs, the next keystroke makes it stale and
// its catalog changes are refused.
TEST(PackageManager, TypingMergesAndSupersedes) {
    Started s;
    PackageManager& manager = *s.harness.manager();
    auto start = s.harness.take(L"ToolA.Finder", PluginMsg::kindStart);
    ASSERT_TRUE(start);
    // All three keystrokes arrive while start still holds the plugin, so they can only be merged
    // into the pending request.
    for (const wstr text : {L"a", L"ab", L"abc"})
        manager.broadcastMessage(PluginMsg::kindSuggest, typed(text));
    EXPECT_EQ(pendingCount(manager, L"ToolA.Finder", PluginMsg::kindSuggest), 1u);
    qvtest::runTask(std::move(start));

    auto suggest = s.harness.take(L"ToolA.Finder", PluginMsg::kindSuggest);
    ASSERT_TRUE(suggest);
    EXPECT_EQ(suggest->text(), L"abc");
    // The merged request keeps the last text and the count of keystrokes: a, ab and abc give
    // sequence 3.
    EXPECT_EQ(suggest->sequence(), 3u);

    Gate gate;
    std::atomic<uint32_t> stateAfter = 0;
    s.finder()->setHook([&](TestPlugin& plugin, const PluginMsg& msg) {
        // Only the "abc" run blocks; the later "abcd" run passes straight through, so the final
        // runTask cannot hang.
        if (msg.text() == L"abc")
            gate.wait();
        // Read after the gate, so for "abc" it reflects the state after the newer keystroke
        // arrived.
        stateAfter = manager.callerState();
        plugin.setSuggestions({itemOf(plugin, L"hit")}, 0, 0);
    });
    const auto catalog = s.app->catalog();
    {
        // The suggestion runs on another thread while the test thread types, which is the race
        // under test.
        RunningTask running(suggest);
        ASSERT_TRUE(gate.waitArrived());
        // Before the newer keystroke the running suggestion was still current.
        EXPECT_EQ(s.finder()->records().back().callerState, PackageManager::callerCurrent);
        manager.broadcastMessage(PluginMsg::kindSuggest, typed(L"abcd"));
        gate.open();
    }
    // The stale run saw it should terminate, was cancelled, and its setSuggestions left nothing to
    // clear.
    EXPECT_EQ(stateAfter, PackageManager::callerShouldTerminate);
    EXPECT_TRUE(suggest->isCancelled());
    // clearPluginSuggestions returns how many items it removed, which tells whether setSuggestions
    // was accepted.
    EXPECT_EQ(catalog->clearPluginSuggestions(idOf(L"ToolA.Finder")), 0u);

    // The newer keystroke produced its own suggest, which runs as current and whose one item is
    // kept.
    qvtest::runTask(s.harness.take(L"ToolA.Finder", PluginMsg::kindSuggest));
    EXPECT_EQ(stateAfter, PackageManager::callerCurrent);
    EXPECT_EQ(s.finder()->records().back().text, L"abcd");
    EXPECT_EQ(catalog->clearPluginSuggestions(idOf(L"ToolA.Finder")), 1u);
}

TEST(PackageManager, CatalogRequestsWhileACatalogRunsOrWaits) {
    Started s;
    PackageManager& manager = *s.harness.manager();
    const uint64_t finder = idOf(L"ToolA.Finder");
    auto start = s.harness.take(L"ToolA.Finder", PluginMsg::kindStart);
    // While start is pending, a catalog request is merged into the one already waiting rather than
    // added.
    EXPECT_EQ(PluginMsg::Handover::queued, manager.sendMessage(finder, PluginMsg::kindCatalog, {}));
    EXPECT_EQ(pendingCount(manager, L"ToolA.Finder", PluginMsg::kindCatalog), 1u);
    qvtest::runTask(std::move(start));

    auto running = s.harness.take(L"ToolA.Finder", PluginMsg::kindCatalog);
    ASSERT_TRUE(running);
    // The extra request lifted the sequence from 1 to 2 while still leaving a single pending
    // catalog.
    EXPECT_EQ(running->sequence(), 2u);
    // With a catalog already running, a further request is not reported as queued.
    EXPECT_NE(PluginMsg::Handover::queued, manager.sendMessage(finder, PluginMsg::kindCatalog, {}));

    // The reloaded package's "catalog" does not wait on the old revision's.
    manager.onPackagesChanged({{L"ToolA", false}});
    // The reload creates revision 2 of ToolA, whose Finder must run its own start before its
    // catalog is given out.
    ASSERT_TRUE(s.harness.waitLoaded(L"ToolA", 2));
    qvtest::runTask(s.harness.take(L"ToolA.Finder", PluginMsg::kindStart));
    auto reloaded = s.harness.take(L"ToolA.Finder", PluginMsg::kindCatalog);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->packageRevision(), 2u);
    // The old revision's running catalog is cancelled rather than awaited.
    EXPECT_TRUE(running->isCancelled());
}

TEST(PackageManager, CancelMessagesRemovesPendingAndFlagsRunning) {
    Started s;
    PackageManager& manager = *s.harness.manager();
    auto start = s.harness.take(L"ToolA.Finder", PluginMsg::kindStart);
    // Sent while start is pending, so the activated message waits until start has run.
    manager.sendMessage(idOf(L"ToolA.Finder"), PluginMsg::kindActivated, {});
    qvtest::runTask(std::move(start));
    auto activated = s.harness.take(L"ToolA.Finder", PluginMsg::kindActivated);
    ASSERT_TRUE(activated);
    // About's start is taken and not run, so About's activated stays pending behind it.
    auto about = s.harness.take(L"Internal.About", PluginMsg::kindStart);
    manager.sendMessage(idOf(L"Internal.About"), PluginMsg::kindActivated, {});
    // The test expects a count of one while checking both effects: the taken ToolA message is
    // flagged and About's pending one is removed.
    EXPECT_EQ(manager.cancelMessages(PluginMsg::kindActivated), 1u);
    EXPECT_TRUE(activated->isCancelled());
    EXPECT_EQ(pendingCount(manager, L"Internal.About", PluginMsg::kindActivated), 0u);
}

TEST(PackageManager, RevisionsGoOnAfterAnUnload) {
    Started s;
    PackageManager& manager = *s.harness.manager();
    // toolA holds a package id; findPackage is asked with revision 1 for the first load and with 0
    // for whatever revision is loaded.
    const uint32_t toolA = Package::idOf(L"ToolA");
    s.runStart();
    auto oldFinder = s.finder();
    qvtest::LogRecords log;

    // Removing the folder before the change notice makes the manager unload rather than reload.
    s.harness.removePackageFolder("ToolA");
    // The notice gives the name in lower case, and the package is still found; the log line
    // repeats the name as given.
    manager.onPackagesChanged({{L"toola", false}});
    ASSERT_TRUE(s.harness.passes(2));
    EXPECT_FALSE(manager.findPackage(toolA, 0));
    EXPECT_EQ(log.matching(Logger::Info, L"Unloaded package: toola").size(), 1u);
    // After the unload the old plugin instance is told to terminate and is released.
    EXPECT_TRUE(oldFinder->shouldTerminate(false));
    EXPECT_TRUE(oldFinder->released());

    s.harness.addPackage("ToolA", qvtest::plugins({L"Finder"}));
    manager.onPackagesChanged({{L"ToolA", false}});
    ASSERT_TRUE(s.harness.waitLoaded(L"ToolA", 2));
    // The new load is revision 2, not a fresh revision 1, so the revision count continues across
    // the unload.
    EXPECT_FALSE(manager.findPackage(toolA, 1));
    EXPECT_EQ(manager.findPackage(toolA, 0)->revision(), 2u);
    // The fresh plugin instance is not told to terminate.
    EXPECT_FALSE(s.finder()->shouldTerminate(false));
}

// The running message of an unloaded package runs on, but its plugin learns
// it should stop and cannot change the catalog any more.
TEST(PackageManager, UnloadedPackagesTaskShouldTerminate) {
    Started s;
    PackageManager& manager = *s.harness.manager();
    s.runStart();
    auto catalog = s.harness.take(L"ToolA.Finder", PluginMsg::kindCatalog);
    Gate gate;
    std::atomic<uint32_t> state = 0;
    // The hook blocks first, so the unload happens while the catalog is mid-run, and only then
    // tries to publish an item.
    s.finder()->setHook([&](TestPlugin& plugin, const PluginMsg&) {
        gate.wait();
        state = manager.callerState();
        plugin.setCatalog({itemOf(plugin, L"late")});
    });
    {
        RunningTask running(catalog);
        ASSERT_TRUE(gate.waitArrived());
        // Unloading while a message of the package runs still succeeds; the message is not waited
        // for.
        EXPECT_TRUE(manager.unloadPackage(Package::idOf(L"ToolA")));
        gate.open();
    }
    EXPECT_EQ(state, PackageManager::callerShouldTerminate);
    // The late setCatalog was refused, so the catalog stays empty.
    EXPECT_EQ(s.app->catalog()->itemCount(), 0u);
}

TEST(PackageManager, ConfigurationChangeAloneSendsEvents) {
    // Settings are read through Python, so this test is skipped without it.
    qvtest::requirePython();
    AppScope app;
    ManagerHarness harness(app);
    // An ini file named after the package in its folder makes the package configurable.
    app->writePackageFile("ToolA", "toola.ini", "[main]\nkey = 1\n");
    harness.addPackage("ToolA", qvtest::plugins({L"Finder"}));
    harness.start();
    ASSERT_TRUE(harness.waitLoaded(L"ToolA", 1));
    wstr value;
    ASSERT_TRUE(harness.package(L"ToolA")->settingsGet(L"main", L"key", value));
    // Start and catalog are run first so the events message is the only one pending afterwards.
    qvtest::runTask(harness.take(L"ToolA.Finder", PluginMsg::kindStart));
    qvtest::runTask(harness.take(L"ToolA.Finder", PluginMsg::kindCatalog));

    app->writePackageFile("ToolA", "toola.ini", "[main]\nkey = 2\n");
    // The true flag marks a configuration-only change: the package keeps revision 1 and gets an
    // events message instead of a reload.
    harness.manager()->onPackagesChanged({{L"ToolA", true}});
    auto events = harness.take(L"ToolA.Finder", PluginMsg::kindEvents);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->flags(), PluginMsg::packageConfigChanged);
    EXPECT_EQ(events->packageRevision(), 1u);
    ASSERT_TRUE(harness.package(L"ToolA")->settingsGet(L"main", L"key", value));
    // The settings were read again before the events message, so the new value is already visible.
    EXPECT_EQ(value, L"2");
}

TEST(PackageManager, ReloadPackageSettingsReadsThemAgain) {
    qvtest::requirePython();
    AppScope app;
    ManagerHarness harness(app);
    app->writePackageFile("ToolA", "toola.ini", "[main]\nkey = 1\n");
    harness.addPackage("ToolA", qvtest::plugins({L"Finder"}));
    harness.start();
    ASSERT_TRUE(harness.waitLoaded(L"ToolA", 1));
    qvtest::runTask(harness.take(L"ToolA.Finder", PluginMsg::kindStart));
    qvtest::runTask(harness.take(L"ToolA.Finder", PluginMsg::kindCatalog));
    wstr value;
    ASSERT_TRUE(harness.package(L"ToolA")->settingsGet(L"main", L"key", value));

    // The user copy of the ini file overrides the package's own value.
    app->writeUserFile("toola.ini", "[main]\nkey = 2\n");
    // With no extra flags, the events message is sent because the settings file differs from what
    // was read.
    harness.manager()->reloadPackageSettings(0);
    auto changed = harness.take(L"ToolA.Finder", PluginMsg::kindEvents);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->flags(), PluginMsg::packageConfigChanged);
    // Running the message first clears it from the pool, so the next take sees only the message
    // from the second reload.
    qvtest::runTask(std::move(changed));
    ASSERT_TRUE(harness.package(L"ToolA")->settingsGet(L"main", L"key", value));
    EXPECT_EQ(value, L"2");

    // Nothing changed on disk this time, so the events message carries only the flag passed in.
    harness.manager()->reloadPackageSettings(PluginMsg::environmentChanged);
    auto unchanged = harness.take(L"ToolA.Finder", PluginMsg::kindEvents);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->flags(), PluginMsg::environmentChanged);
}

TEST(PackageManager, IgnoredPackagesLeaveAndComeBack) {
    Started s;
    PackageManager& manager = *s.harness.manager();
    const uint32_t toolA = Package::idOf(L"ToolA");
    ASSERT_TRUE(s.harness.waitLoaded(L"ToolA", 1));
    qvtest::LogRecords log;

    // The ignored list is given in lower case and still matches ToolA; the log line uses the
    // package's own name.
    s.app->setIgnored({L"toola"});
    // applyConfig is what acts on the ignore list; setIgnored alone changes nothing in the
    // manager.
    manager.applyConfig();
    EXPECT_EQ(log.matching(Logger::Info, L"Unloading ignored package: ToolA").size(), 1u);
    ASSERT_TRUE(s.harness.passes(2));
    EXPECT_FALSE(manager.findPackage(toolA, 0));

    s.app->setIgnored({});
    manager.applyConfig();
    // Coming back is a new load, hence revision 2.
    EXPECT_TRUE(s.harness.waitLoaded(L"ToolA", 2));
}

// A thread a plugin starts serves the plugin (state 3) but cannot change the
// catalog; only the message's own thread can.
TEST(PackageManager, RegisteredPluginThreads) {
    Started s;
    PackageManager& manager = *s.harness.manager();
    s.runStart();
    auto catalogMsg = s.harness.take(L"ToolA.Finder", PluginMsg::kindCatalog);
    std::atomic<uint32_t> threadState = 0;
    // Starts at 99 so a helper that never ran cannot pass for an unchanged count by accident.
    std::atomic<std::size_t> itemsFromThread = 99;
    const auto catalog = s.app->catalog();
    s.finder()->setHook([&](TestPlugin& plugin, const PluginMsg&) {
        const uint32_t owner = Platform::currentThreadId();
        // The helper captures the hook's locals by reference, which holds only because it is
        // joined before the hook returns.
        std::thread helper([&] {
            // Registering ties the helper to the message thread owner, giving it the caller state
            // of a plugin thread.
            manager.registerPythonThread(owner);
            threadState = manager.callerState();
            plugin.setCatalog({itemOf(plugin, L"from thread")});
            // The helper's setCatalog is refused, so the count it sees equals the count before the
            // message ran.
            itemsFromThread = catalog->itemCount();
            manager.unregisterPythonThread();
        });
        helper.join();
        // The same call from the message's own thread is accepted and adds the one item.
        plugin.setCatalog({itemOf(plugin, L"from task")});
    });
    const std::size_t before = catalog->itemCount();
    qvtest::runTask(catalogMsg);
    EXPECT_EQ(threadState, PackageManager::callerThread);
    EXPECT_EQ(itemsFromThread, before);
    EXPECT_EQ(catalog->itemCount(), before + 1);
    // Once runTask returns, the test thread no longer belongs to any message.
    EXPECT_EQ(manager.callerState(), PackageManager::callerNoTask);
}

TEST(PackageManager, CatalogRunsInTheBatchClass) {
    Started s;
    s.runStart();
    auto catalog = s.harness.take(L"ToolA.Finder", PluginMsg::kindCatalog);
    // The scheduling class is read before and after so the test shows the catalog run restores it
    // on the calling thread.
    const int before = sched_getscheduler(0);
    catalog->run();
    // The first record is from start, run under the normal class; the last is the catalog, run
    // under SCHED_BATCH.
    EXPECT_EQ(s.finder()->records().front().schedPolicy, SCHED_OTHER);
    EXPECT_EQ(s.finder()->records().back().schedPolicy, SCHED_BATCH);
    EXPECT_EQ(sched_getscheduler(0), before);
}

TEST(PackageManager, BusyAndIdleAreRequestedOncePerChange) {
    Started s;
    auto start = s.harness.take(L"ToolA.Finder", PluginMsg::kindStart);
    ASSERT_TRUE(s.harness.passes(3));
    // Once the pool discards and stops, nothing else can run, so the manager goes from busy to
    // idle exactly once.
    s.harness.pool().setDiscard(true);
    s.harness.pool().stop();
    // Dropping the test's last handle on start lets the busy period end.
    start.reset();
    std::vector<uint32_t> states;
    // Timer requests are gathered pass by pass until the idle one shows up; any repeated busy or
    // idle request would lengthen the vector.
    while (std::find(states.begin(), states.end(), PackageManager::timerIdle) == states.end()) {
        ASSERT_TRUE(s.harness.waitPass());
        for (const auto& [id, delay] : s.app->takeTimers()) {
            if (id == PackageManager::timerBusy || id == PackageManager::timerIdle)
                states.push_back(id);
        }
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{6, 7}));
}

// Keystrokes never wait for a package that loads.
TEST(PackageManager, MessagesDoNotWaitForALoad) {
    Gate gate;
    // The fixture's load hook blocks ToolA's load on the gate, so the manager is mid-load when the
    // keystroke arrives.
    Started s({}, qvtest::plugins({L"Finder"}, [&gate] { gate.wait(); }));
    ASSERT_TRUE(gate.waitArrived());
    PackageManager& manager = *s.harness.manager();
    // The keystroke runs on its own thread so that a blocking call shows up as a timeout, not a
    // hang of the test.
    auto keystroke = std::async(std::launch::async, [&] {
        manager.cancelMessages(PluginMsg::kindSuggest);
        manager.broadcastMessage(PluginMsg::kindSuggest, typed(L"x"));
        return manager.listPackages(false).size();
    });
    EXPECT_EQ(keystroke.wait_for(qvtest::waitLimit), std::future_status::ready);
    // The load is released only after the keystroke finished, proving it did not depend on the
    // load.
    gate.open();
    EXPECT_TRUE(s.harness.waitLoaded(L"ToolA", 1));
}

// Stopping while a package loads interrupts that load after the stop time,
// waits for it to end, and loads nothing after it.
TEST(PackageManager, StopDuringTheFirstLoad) {
    Gate gate;
    std::atomic<uint32_t> interrupted = 0;
    std::atomic<bool> loadEnded = false;
    AppScope app;
    ManagerHarness harness(app, [&](PackageManager::Options& options) {
        // A 20 ms stop time keeps the test short before the manager interrupts the load.
        options.monitorStopMs = 20;
        // Interrupting records the loader's thread and opens the gate, so the blocked load can end
        // as a load that obeys.
        options.terminateHook = [&](uint32_t threadId) {
            interrupted = threadId;
            gate.open();
        };
    });
    harness.addPackage("ToolA", qvtest::plugins({L"Finder"}, [&] {
                           gate.wait();
                           loadEnded = true;
                       }));
    harness.addPackage("ToolB", qvtest::plugins({L"Finder"}));
    harness.start();
    ASSERT_TRUE(gate.waitArrived());
    qvtest::LogRecords log;
    // stop returns only after the load ended; ToolB, next in line, is never loaded.
    harness.manager()->stop();
    EXPECT_TRUE(loadEnded);
    EXPECT_NE(interrupted, 0u);
    EXPECT_FALSE(harness.package(L"ToolB"));
    // Stopping removes the listener registered at start, and leaves no package listed.
    EXPECT_EQ(app->listenerCount(), 0u);
    EXPECT_EQ(countContaining(log, Logger::Warning, L"it is left running"), 0u);
    EXPECT_TRUE(harness.manager()->listPackages(false).empty());
}

// A load that ignores both the stop and the interruption does not hold the
// shutdown: it is left to end by itself, and said so.
// The given-up loader still runs when stop returns; the test waits for its
// thread to end, after it has dropped the package, so that nothing of it runs
// into the next test's application.
TEST(PackageManager, StopGivesUpALoadThatIgnoresIt) {
    // Shared with the loader, which ends after the gate.
    struct Shared {
        Gate gate;
        // Signalled when the loader thread exits, so the test can wait for it beyond stop.
        Event loaderEnded{false};
    };
    auto shared = std::make_shared<Shared>();
    AppScope app;
    ManagerHarness harness(app, [&](PackageManager::Options& options) {
        options.monitorStopMs = 20;
        options.monitorInterruptedMs = 20;
        // An empty hook means the interruption does nothing, so the loader stays blocked past both
        // limits.
        options.terminateHook = [](uint32_t) {};
    });
    // The lambda holds shared by value, keeping the gate and event alive for as long as the loader
    // runs.
    harness.addPackage("ToolA", qvtest::plugins({L"Finder"}, [shared] {
                           qvtest::signalAtThreadEnd(shared->loaderEnded.handle());
                           shared->gate.wait();
                       }));
    harness.start();
    ASSERT_TRUE(shared->gate.waitArrived());
    qvtest::LogRecords log;
    harness.manager()->stop();
    // The expected text's 40 ms equals the two 20 ms limits set above added together.
    EXPECT_EQ(
        log.matching(Logger::Warning,
                     L"Loading of package ToolA did not stop within 40 ms; it is left running")
            .size(),
        1u);
    // Releasing the gate lets the given-up loader finish; the wait keeps it from running into the
    // next test.
    shared->gate.open();
    EXPECT_EQ(shared->loaderEnded.wait(10000), Platform::WAIT_OBJECT_0);
}

// A loader that has reported its result still runs while it drops the last
// reference to its package (here a failed load the monitor went on without):
// stop waits for it, and interrupts it, like any load in progress. The next
// late load is what used to forget it.
TEST(PackageManager, StopWaitsForALoaderStillReleasingItsPackage) {
    // Shared with the loader threads, which may outlive a failing test.
    struct Shared {
        Gate loadA, releasing, loadB;
        std::atomic<uint32_t> threadA = 0, threadB = 0;
        std::atomic<bool> released = false;
    };
    auto shared = std::make_shared<Shared>();
    AppScope app;
    ManagerHarness harness(app, [shared](PackageManager::Options& options) {
        // A 20 ms load wait lets ToolB start loading while ToolA's loader is still blocked.
        options.loadWaitMs = 20;
        options.monitorStopMs = 20;
        // Interrupting ToolA's thread lets its release go on; interrupting ToolB's lets its load
        // end.
        options.terminateHook = [shared](uint32_t threadId) {
            if (threadId == shared->threadA)
                shared->releasing.open();
            if (threadId == shared->threadB)
                shared->loadB.open();
        };
    });
    // ToolA fails to load, but its release hook blocks, so its loader is still running after the
    // result is known.
    PackageSpec toolA = qvtest::failing(L"ToolA");
    toolA.onLoad = [shared] {
        shared->threadA = Platform::currentThreadId();
        shared->loadA.wait();
    };
    toolA.onRelease = [shared] {
        shared->releasing.wait();
        shared->released = true;
    };
    harness.addPackage("ToolA", std::move(toolA));
    // ToolB sets the order: it lets ToolA's load proceed, waits until ToolA sits in its release,
    // then blocks itself.
    harness.addPackage("ToolB", qvtest::plugins({L"Finder"}, [shared] {
                           shared->threadB = Platform::currentThreadId();
                           shared->loadA.open();
                           ASSERT_TRUE(shared->releasing.waitArrived());
                           shared->loadB.wait();
                       }));
    harness.start();
    ASSERT_TRUE(harness.waitPass());
    qvtest::LogRecords log;
    harness.manager()->stop();
    // stop returned only after ToolA's release finished, and neither loader was reported as left
    // running.
    EXPECT_TRUE(shared->released);
    EXPECT_EQ(countContaining(log, Logger::Warning, L"it is left running"), 0u);
    // Opening both gates again lets any thread still blocked end if an assertion above failed.
    shared->releasing.open();
    shared->loadB.open();
}

// A package whose scripts block at import holds back neither the packages
// after it nor, once it has loaded, its own plugins.
TEST(PackageManager, ABlockedLoadDoesNotHoldBackTheOthers) {
    Gate gate;
    AppScope app;
    // After 20 ms the manager stops waiting for the blocked load and goes on with the next
    // package.
    ManagerHarness harness(app, [](PackageManager::Options& options) { options.loadWaitMs = 20; });
    harness.addPackage("ToolA", qvtest::plugins({L"Finder"}, [&] { gate.wait(); }));
    harness.addPackage("ToolB", qvtest::plugins({L"Finder"}));
    qvtest::LogRecords log;
    harness.start();
    ASSERT_TRUE(gate.waitArrived());
    // ToolB loads and its plugin starts while ToolA is still held at the gate.
    EXPECT_TRUE(harness.waitLoaded(L"ToolB", 1));
    EXPECT_TRUE(harness.take(L"ToolB.Finder", PluginMsg::kindStart));
    EXPECT_EQ(log.matching(Logger::Info,
                           L"Package ToolA is still loading after 20 ms; the other packages load "
                           L"meanwhile")
                  .size(),
              1u);
    gate.open();
    // Once released, ToolA's own plugin starts as usual.
    EXPECT_TRUE(harness.take(L"ToolA.Finder", PluginMsg::kindStart));
}

// A thread a plugin started serves the plugin, but the message that started
// it ends when its body returns: nothing waits for it any more.
TEST(PackageManager, APluginThreadDoesNotKeepItsMessageRunning) {
    Started s;
    PackageManager& manager = *s.harness.manager();
    s.runStart();
    auto catalogMsg = s.harness.take(L"ToolA.Finder", PluginMsg::kindCatalog);
    Gate registered, release;
    std::thread helper;
    // Set only by the helper after release, so it shows the plugin-thread state outlives the
    // message.
    std::atomic<uint32_t> laterState = 0;
    // The hook returns as soon as the helper is registered, ending the message while the helper
    // still runs.
    s.finder()->setHook([&](TestPlugin&, const PluginMsg&) {
        const uint32_t owner = Platform::currentThreadId();
        // The helper is kept in a variable outside the hook so the test can join it after the
        // message ended.
        helper = std::thread([&, owner] {
            manager.registerPythonThread(owner);
            registered.open();
            release.wait();
            laterState = manager.callerState();
            manager.unregisterPythonThread();
        });
        registered.wait();
    });
    qvtest::runTask(std::move(catalogMsg));
    ASSERT_TRUE(release.waitArrived());
    EXPECT_TRUE(s.harness.passes(2));
    // No catalog is counted as running although the helper started by it is still alive.
    EXPECT_EQ(manager.getTaskCounts().runningCatalog, 0u);
    release.open();
    helper.join();
    EXPECT_EQ(laterState, PackageManager::callerThread);
}

// A message that runs too long is reported once, by plugin; the cache stops
// waiting for that plugin's catalog.
TEST(PackageManager, AStuckMessageIsReportedOnce) {
    Gate gate;
    Started s([](PackageManager::Options& options) {
        // A 20 ms stuck limit polled every 5 ms makes the report come quickly.
        options.stuckTaskMs = 20;
        options.runningPollMs = 5;
    });
    s.runStart();
    s.finder()->setHook([&](TestPlugin&, const PluginMsg&) { gate.wait(); });
    qvtest::LogRecords log;
    RunningTask running(s.harness.take(L"ToolA.Finder", PluginMsg::kindCatalog));
    ASSERT_TRUE(gate.waitArrived());
    auto reported = [&] {
        return countContaining(log, Logger::Warning, L"ToolA.Finder.on_catalog (instance #");
    };
    const auto deadline = std::chrono::steady_clock::now() + qvtest::waitLimit;
    // The loop polls pass by pass until the first report, failing at the deadline instead of
    // hanging.
    while (reported() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        ASSERT_TRUE(s.harness.waitPass());
    }
    // Three more passes give the monitor the chance to report again; the count must stay at one.
    ASSERT_TRUE(s.harness.passes(3));
    EXPECT_EQ(reported(), 1u);
    const PackageManager::TaskCounts counts = s.harness.manager()->getTaskCounts();
    EXPECT_EQ(counts.runningCatalog, 1u);
    // The stuck catalog is still counted as running, and also as stuck.
    EXPECT_EQ(counts.stuckCatalog, 1u);
    // Opening the gate lets the hook return so the running message can end.
    gate.open();
}

// A package that fails to load leaves another package of the same id alone.
TEST(PackageManager, AFailedLoadRemovesOnlyItsOwnEntry) {
    Started s;
    ASSERT_TRUE(s.harness.waitLoaded(L"ToolA", 1));
    // ToolC's scripts claim ToolA's id and fail; ToolD fails with an empty name.
    s.harness.addPackage("ToolC", qvtest::failing(L"ToolA"));
    s.harness.addPackage("ToolD", qvtest::failing(wstr()));
    s.harness.manager()->reloadPackages({L"ToolC", L"ToolD"});
    // ToolA's loaded revision 1 survives the failed load that shares its id.
    EXPECT_TRUE(s.harness.manager()->findPackage(Package::idOf(L"ToolA"), 1));
    EXPECT_FALSE(s.harness.manager()->findPackage(Package::idOf(L"ToolD"), 0));
}

TEST(PackageManager, StatisticsSnapshot) {
    // The fake clock starts at 1000 and wraps the inner block, so the manager is torn down while
    // it is still in place.
    qvtest::ClockScope clockScope(1000);
    std::atomic<uint64_t>& clock = clockScope.value;
    {
        AppScope app;
        ManagerHarness harness(app);
        EXPECT_TRUE(harness.manager()->getFullStats().packages.empty());
        EXPECT_EQ(harness.manager()->getTaskCounts().running, 0u);

        harness.addPackage("ToolA", qvtest::plugins({L"One", L"Two", L"Three"}));
        harness.start();
        auto start = harness.take(L"ToolA.One", PluginMsg::kindStart);
        auto startTwo = harness.take(L"ToolA.Two", PluginMsg::kindStart);
        ASSERT_TRUE(startTwo);
        Gate gate;
        harness.plugin(L"ToolA", L"One")->setHook([&](TestPlugin&, const PluginMsg&) {
            gate.wait();
        });
        RunningTask running(start);
        ASSERT_TRUE(gate.waitArrived());
        // Moving the clock from 1000 to 1250 gives the running start a running time of 250.
        clock = 1250;
        const PackageManager::TaskCounts counts = harness.manager()->getTaskCounts();
        // Two packages are counted: ToolA and the internal one.
        EXPECT_EQ(counts.packages, 2u);
        EXPECT_EQ(counts.running, 4u);
        EXPECT_EQ(counts.runningCatalog, 0u);
        EXPECT_EQ(counts.pending, 4u);
        EXPECT_EQ(counts.pendingCatalog, 4u);

        PackageManager::FullStats stats = harness.manager()->getFullStats();
        const auto& package = stats.packages.at(Package::idOf(L"ToolA"));
        EXPECT_EQ(package->revision, 1u);
        EXPECT_FALSE(package->internal);
        EXPECT_TRUE(stats.packages.at(Package::idOf(L"Internal"))->internal);
        ASSERT_EQ(package->plugins.size(), 3u);
        // Each plugin listed under the package is the same record as in the manager-wide plugin
        // map.
        for (const auto& [id, plugin] : package->plugins)
            EXPECT_EQ(stats.plugins.at(id), plugin);

        auto record = [&](const std::vector<PackageManager::FullStats::TaskPtr>& tasks,
                          const wstr& plugin, uint32_t kind) {
            for (const auto& task : tasks)
                if (task->pluginId == idOf(plugin) && task->kind == kind)
                    return task;
            return PackageManager::FullStats::TaskPtr();
        };
        auto runningStart = record(stats.runningTasks, L"ToolA.One", PluginMsg::kindStart);
        ASSERT_TRUE(runningStart);
        EXPECT_NE(runningStart->threadId, 0u);
        // The running time is the clock now minus the clock at start: 1250 - 1000 = 250.
        EXPECT_EQ(runningStart->runningTime, 250u);
        EXPECT_EQ(runningStart->kindName, "start");
        EXPECT_EQ(runningStart->description, start->describe());
        EXPECT_NE(
            std::find(package->runningTasks.begin(), package->runningTasks.end(), runningStart),
            package->runningTasks.end());
        auto waiting = record(stats.pendingTasks, L"ToolA.One", PluginMsg::kindCatalog);
        ASSERT_TRUE(waiting);
        // A pending task has no thread and no running time yet.
        EXPECT_EQ(waiting->threadId, 0u);
        EXPECT_EQ(waiting->runningTime, 0u);
        EXPECT_EQ(package->pendingTasks.front()->kind, PluginMsg::kindCatalog);

        clock = 1300;
        gate.open();
        running.join();
        auto ended = record(harness.manager()->getFullStats().runningTasks, L"ToolA.One",
                            PluginMsg::kindStart);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->threadId, 0u);
        // The ended start keeps its record with its thread cleared, and a running time frozen at
        // 1300 - 1000 = 300.
        EXPECT_EQ(ended->runningTime, 300u);

        // Unloading drops the package and its task records from later snapshots.
        harness.manager()->unloadPackage(Package::idOf(L"ToolA"));
        stats = harness.manager()->getFullStats();
        EXPECT_FALSE(stats.packages.count(Package::idOf(L"ToolA")));
        EXPECT_FALSE(record(stats.runningTasks, L"ToolA.One", PluginMsg::kindStart));
        // Drops the test's handle on the start message before the harness and app go away.
        start.reset();
    }
}

TEST(PackageManager, ConfigurablePackages) {
    AppScope app;
    ManagerHarness harness(app);
    app->writePackageFile("ToolA", "toola.ini", "[main]\n");
    // The ini file counts when named after its package in any case, as toola.ini and ToolB.INI do;
    // ToolC's other.ini does not.
    app->writePackageFile("ToolB", "ToolB.INI", "[main]\n");
    app->writePackageFile("ToolC", "other.ini", "[main]\n");
    for (const char* name : {"ToolA", "ToolB", "ToolC"})
        harness.addPackage(name, qvtest::plugins({L"Finder"}));
    harness.start();
    // All three loads are awaited so that listPackages sees every package before ToolC's exclusion
    // is checked.
    ASSERT_TRUE(harness.waitLoaded(L"ToolC", 1));
    ASSERT_TRUE(harness.waitLoaded(L"ToolA", 1));
    ASSERT_TRUE(harness.waitLoaded(L"ToolB", 1));
    std::vector<PackageManager::PackageEntry> expected = {{Package::idOf(L"ToolA"), L"ToolA"},
                                                          {Package::idOf(L"ToolB"), L"ToolB"}};
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    // Passing true lists only the configurable packages, here ToolA and ToolB.
    EXPECT_EQ(harness.manager()->listPackages(true), expected);
}

} // namespace
