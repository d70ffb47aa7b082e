/*
 * Tests PluginMsg, the message sent to one plugin of one loaded package. The checks cover its kind
 * table and validity rules, creation refusing a missing or unloaded target, and its log
 * description. They also cover the table of which pending kinds must wait for a running one, how
 * each kind merges with a later message, and when an execution's done callback runs. Further tests
 * cover how merging moves the schedule, the text form of plugin ids, and PackageTask's wrap-safe
 * ordering, its bookkeeping on early return and its logging of exceptions. The fixture shares one
 * package (instance 3) and two of its plugins.
 */
#include "packages/PluginMsg.h"

#include "packages/PackageManager.h"
#include "tests/packages/PackageFakes.h"
#include "tests/support/LogRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>

namespace {

using qvtest::AppScope;
using qvtest::TestPackage;
using qvtest::TestPlugin;

// Kept in the order of the kind table, which the MustWaitFor table's rows and columns rely on.
constexpr std::array<uint32_t, 7> allKinds = {150, 200, 210, 220, 300, 301, 400};

struct Fixture {
    AppScope app;
    std::shared_ptr<TestPackage> package =
        std::make_shared<TestPackage>(L"ToolA", 3, wstr(), qvtest::PackageSpec());
    std::shared_ptr<TestPlugin> plugin = std::make_shared<TestPlugin>(L"ToolA.Finder");
    std::shared_ptr<TestPlugin> other = std::make_shared<TestPlugin>(L"ToolA.Other");
    // Members initialize in declaration order, so plugin exists before makeItem reads plugin->id()
    // here.
    CatalogItemPtr item = makeItem(L"target");

    CatalogItemPtr makeItem(const wstr& target) const {
        return std::make_shared<CatalogItem>(plugin->id(), CatalogItem::keyword, L"Label", wstr(),
                                             target, CatalogItem::accepted, false,
                                             CatalogItem::keepall, 0, wstr());
    }
    CatalogActionPtr makeAction(const wstr& name) const {
        return std::make_shared<CatalogAction>(plugin->id(), name, L"Action " + name, wstr(),
                                               wstr());
    }
    // A valid message of the kind, with the data the kind needs.
    std::shared_ptr<PluginMsg> message(uint32_t kind,
                                       const std::shared_ptr<TestPlugin>& target = nullptr,
                                       uint32_t delayMs = 0) const {
        // Flags, text and item are all filled in so that every kind finds the data it needs; an
        // execute message without an item is invalid.
        PluginMsg::Data data;
        data.flags = 1;
        data.text = L"text";
        data.item = item;
        return std::make_shared<PluginMsg>(package, target ? target : plugin, kind, data, delayMs);
    }
};

TEST(PluginMsg, KindTableAndNames) {
    std::vector<std::pair<uint32_t, std::string>> rows;
    for (const PluginMsg::KindInfo& info : PluginMsg::kinds())
        rows.emplace_back(info.id, info.name);
    EXPECT_EQ(rows, (std::vector<std::pair<uint32_t, std::string>>{{150, "start"},
                                                                   {200, "catalog"},
                                                                   {210, "suggest"},
                                                                   {220, "execute"},
                                                                   {300, "activated"},
                                                                   {301, "deactivated"},
                                                                   {400, "events"}}));
    // An unknown kind has an empty name.
    EXPECT_EQ(PluginMsg::kindName(500), "");
}

TEST(PluginMsg, InvalidConstructions) {
    Fixture f;
    for (uint32_t kind : allKinds)
        EXPECT_TRUE(f.message(kind)->isValid()) << kind;

    EXPECT_FALSE(f.message(0)->isValid());
    EXPECT_FALSE(f.message(500)->isValid());
    // A kind outside the table is stored as 0.
    EXPECT_EQ(f.message(500)->kind(), 0u);

    PluginMsg noItem(f.package, f.plugin, PluginMsg::kindExecute, PluginMsg::Data::none(), 0);
    EXPECT_FALSE(noItem.isValid());

    // With no PackageHost instance, a plugin made now gets id 0 and its messages are invalid; a
    // suggest message for the existing plugin also turns invalid, while an events message stays
    // valid.
    PackageHost::setInstance(nullptr);
    auto nameless = std::make_shared<TestPlugin>(L"ToolA.Late");
    EXPECT_EQ(nameless->id(), 0u);
    EXPECT_FALSE(f.message(PluginMsg::kindStart, nameless)->isValid());
    EXPECT_FALSE(f.message(PluginMsg::kindSuggest)->isValid());
    EXPECT_TRUE(f.message(PluginMsg::kindEvents)->isValid());
}

TEST(PluginMsg, CreateRefusesMissingOrUnloadedTargets) {
    Fixture f;
    // create returns null when the package or plugin is missing, or once the package is marked
    // unloaded.
    EXPECT_TRUE(PluginMsg::create(f.package, f.plugin, PluginMsg::kindStart, {}));
    EXPECT_FALSE(PluginMsg::create(nullptr, f.plugin, PluginMsg::kindStart, {}));
    EXPECT_FALSE(PluginMsg::create(f.package, nullptr, PluginMsg::kindStart, {}));
    f.package->markUnloaded();
    EXPECT_FALSE(PluginMsg::create(f.package, f.plugin, PluginMsg::kindStart, {}));
}

// Messages are named in the words of the log: the plugin's method and the
// load of the package.
TEST(PluginMsg, Describe) {
    Fixture f;
    // Form: package and plugin name, ".on_" plus the kind name, then the package's instance
    // number.
    EXPECT_EQ(f.message(PluginMsg::kindSuggest)->describe(),
              "ToolA.Finder.on_suggest (instance #3)");
}

// Rows: the pending kind; columns: the running kind, both in table order.
TEST(PluginMsg, MustWaitForTable) {
    Fixture f;
    // Example: a pending catalog message reads "1100001", so it waits for a running start, catalog
    // or events message of the same plugin and load, but not for suggest, execute, activated or
    // deactivated.
    const std::array<const char*, 7> expected = {
        "1111111", // start waits for everything
        "1100001", // catalog
        "1000001", // suggest
        "1000001", // execute
        "1000111", // activated
        "1000111", // deactivated
        "1111111", // events
    };
    for (size_t n = 0; n < allKinds.size(); ++n) {
        std::string row;
        for (uint32_t running : allKinds)
            row += f.message(allKinds[n])->mustWaitFor(*f.message(running)) ? '1' : '0';
        EXPECT_EQ(row, expected[n]) << "pending kind " << allKinds[n];
    }
}

TEST(PluginMsg, OnlyMessagesOfOnePluginAndLoadConflict) {
    Fixture f;
    auto pending = f.message(PluginMsg::kindStart);
    // Messages for another plugin, for a reloaded package (instance 4 instead of 3), or of the
    // invalid kind 0 never have to wait.
    EXPECT_FALSE(pending->mustWaitFor(*f.message(PluginMsg::kindStart, f.other)));
    auto reloaded = std::make_shared<TestPackage>(L"ToolA", 4, wstr(), qvtest::PackageSpec());
    PluginMsg newer(reloaded, f.plugin, PluginMsg::kindStart, {}, 0);
    EXPECT_FALSE(pending->mustWaitFor(newer));
    EXPECT_FALSE(f.message(0)->mustWaitFor(*pending));
}

TEST(PluginMsg, MergesPerKind) {
    Fixture f;
    // Two messages of the same kind for the same plugin merge for start, catalog, activated and
    // deactivated.
    for (uint32_t kind : {150u, 200u, 300u, 301u})
        EXPECT_TRUE(f.message(kind)->merge(*f.message(kind))) << kind;

    PluginMsg desktop(f.package, f.plugin, PluginMsg::kindEvents,
                      PluginMsg::Data::eventFlags(PluginMsg::desktopChanged), 0);
    PluginMsg startMenu(f.package, f.plugin, PluginMsg::kindEvents,
                        PluginMsg::Data::eventFlags(PluginMsg::startMenuChanged), 0);
    ASSERT_TRUE(desktop.merge(startMenu));
    EXPECT_EQ(desktop.flags(), 12288u);

    // In a suggest merge, the survivor takes the later message's text and items.
    auto first = std::make_shared<PluginMsg>(f.package, f.plugin, PluginMsg::kindSuggest,
                                             PluginMsg::Data::suggestion(L"a", {}), 0);
    PluginMsg second(f.package, f.plugin, PluginMsg::kindSuggest,
                     PluginMsg::Data::suggestion(L"ab", {f.item}), 0);
    ASSERT_TRUE(first->merge(second));
    EXPECT_EQ(first->text(), L"ab");
    EXPECT_EQ(first->items(), std::vector<CatalogItemPtr>{f.item});

    // Different kinds, different plugins and invalid messages never merge.
    EXPECT_FALSE(f.message(PluginMsg::kindStart)->merge(*f.message(PluginMsg::kindCatalog)));
    EXPECT_FALSE(f.message(PluginMsg::kindStart)->merge(*f.message(PluginMsg::kindStart, f.other)));
    EXPECT_FALSE(f.message(0)->merge(*f.message(0)));
}

TEST(PluginMsg, ExecuteMergesOnlyTheSameRequest) {
    Fixture f;
    auto execute = [&](const CatalogItemPtr& item, const CatalogActionPtr& action) {
        return std::make_shared<PluginMsg>(f.package, f.plugin, PluginMsg::kindExecute,
                                           PluginMsg::Data::execution(item, action), 0);
    };
    CatalogItemPtr twin = f.makeItem(L"target");
    CatalogItemPtr withArgs = f.makeItem(L"target");
    withArgs->setArgs(L"--verbose", wstr());
    CatalogActionPtr open = f.makeAction(L"open");
    CatalogActionPtr openTwin = f.makeAction(L"open");
    CatalogActionPtr edit = f.makeAction(L"edit");

    struct Row {
        const char* name;
        CatalogItemPtr item;
        CatalogActionPtr action;
        bool merged;
    };
    // An execution without an action merges only with one whose item is the same or equal (same
    // target and arguments) and that also has no action.
    const std::vector<Row> rows = {
        {"same item, no action", f.item, nullptr, true},
        {"equal item, no action", twin, nullptr, true},
        {"same item, equal action", f.item, openTwin, false},
        {"other arguments", withArgs, nullptr, false},
        {"other item", f.makeItem(L"elsewhere"), nullptr, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(execute(f.item, nullptr)->merge(*execute(row.item, row.action)), row.merged)
            << row.name;
    // With actions on both sides, the actions must be equal too; an action on only one side never
    // merges.
    EXPECT_TRUE(execute(f.item, open)->merge(*execute(twin, openTwin)));
    EXPECT_FALSE(execute(f.item, open)->merge(*execute(f.item, edit)));
    EXPECT_FALSE(execute(f.item, open)->merge(*execute(f.item, nullptr)));
}

// An execution's `done` runs once the plugin has carried it out, for each
// request merged into it, and never when the plugin failed or threw.
TEST(PluginMsg, ExecutionIsDoneOnlyWhenThePluginCarriedItOut) {
    Fixture f;
    f.app->setManager(std::make_shared<PackageManager>());
    qvtest::LogRecords log;
    int done = 0;
    auto execute = [&] {
        return std::make_shared<PluginMsg>(
            f.package, f.plugin, PluginMsg::kindExecute,
            PluginMsg::Data::execution(f.item, nullptr, [&done] { ++done; }), 0);
    };
    // As the manager queues it: the number is the pending message's.
    auto run = [&](const std::shared_ptr<PluginMsg>& msg) {
        // The sequence is taken from the plugin's counter for this kind, as the manager does when
        // it queues a message.
        msg->setSequence(f.plugin->nextSequence(msg->kind()));
        qvtest::runTask(msg);
    };
    auto merged = execute();
    ASSERT_TRUE(merged->merge(*execute()));
    run(merged);
    // One merged message carried out calls done once for each of its two requests.
    EXPECT_EQ(done, 2);

    // Not carried out, and then a throwing hook: the plugin is called both times (3 records), but
    // done stays at 2.
    f.plugin->setCarriesOut(false);
    run(execute());
    f.plugin->setCarriesOut(true);
    f.plugin->setHook([](TestPlugin&, const PluginMsg&) { throw std::runtime_error("boom"); });
    run(execute());
    EXPECT_EQ(f.plugin->records().size(), 3u);
    EXPECT_EQ(done, 2);
}

TEST(PluginMsg, MergeMovesTheScheduleToTheEarlier) {
    Fixture f;
    // The fake clock starts at 1000; its value member lets the test move it.
    qvtest::ClockScope clockScope(1000);
    std::atomic<uint64_t>& clock = clockScope.value;
    auto pending = f.message(PluginMsg::kindCatalog, nullptr, 100);
    EXPECT_FALSE(pending->isDue());
    // Due at queue time 1000 plus the 100 ms delay.
    EXPECT_EQ(pending->dueTime(), 1100u);

    auto later = f.message(PluginMsg::kindCatalog, nullptr, 500);
    // The later message would be due at 1500, so the pending due time stays at 1100.
    EXPECT_TRUE(pending->merge(*later));
    EXPECT_EQ(pending->dueTime(), 1100u);

    clock = 1020;
    auto sooner = f.message(PluginMsg::kindCatalog, nullptr, 30);
    // At 1020 with 30 ms the sooner one is due at 1050, before 1100, so the pending message takes
    // its queue time and due time.
    EXPECT_TRUE(pending->merge(*sooner));
    EXPECT_EQ(pending->queuedTime(), 1020u);
    EXPECT_EQ(pending->dueTime(), 1050u);

    auto now = f.message(PluginMsg::kindCatalog);
    EXPECT_TRUE(now->isDue());
    // A message with no delay has due time 0 and is due at once; merging it makes the pending
    // message due as well.
    EXPECT_EQ(now->dueTime(), 0u);
    EXPECT_TRUE(pending->merge(*now));
    EXPECT_TRUE(pending->isDue());
}

TEST(PluginMsg, FormatIds) {
    // Half ids: 0 prints "None", 1 prints "App", and others print in hex with at least six digits.
    const std::vector<std::pair<uint32_t, wstr>> halves = {
        {0, L"None"}, {1, L"App"}, {42, L"0x00002a"}, {0xdeadbeef, L"0xdeadbeef"}};
    for (const auto& [id, text] : halves)
        EXPECT_EQ(formatPluginId(id), text) << id;
    // A full id joins the high and low halves with "."; for example (1 << 32) | 5 gives
    // "App.0x000005", while 0x100000001 gives just "App".
    const std::vector<std::pair<uint64_t, wstr>> full = {{0, L"None"},
                                                         {0x100000001ull, L"App"},
                                                         {(42ull << 32) | 16, L"0x00002a.0x000010"},
                                                         {(1ull << 32) | 5, L"App.0x000005"},
                                                         {5, L"None.0x000005"}};
    for (const auto& [id, text] : full)
        EXPECT_EQ(formatFullId(id), text) << id;
}

TEST(PackageTask, EarlierIsWrapSafe) {
    EXPECT_TRUE(PackageTask::isEarlier(1, 2));
    EXPECT_FALSE(PackageTask::isEarlier(2, 1));
    EXPECT_FALSE(PackageTask::isEarlier(5, 5));
    // Ordering survives wrap-around: UINT64_MAX - 1 comes before 3.
    EXPECT_TRUE(PackageTask::isEarlier(UINT64_MAX - 1, 3));
    EXPECT_FALSE(PackageTask::isEarlier(3, UINT64_MAX - 1));
}

// A task that does not get to its body still records when it ran and leaves
// no thread id behind.
TEST(PackageTask, EarlyReturnsRecordTheirEnd) {
    Fixture f;
    qvtest::LogRecords log;
    // Run start 500 and end 501 below show the fake clock moved on between the two readings.
    qvtest::ClockScope clock(500, 1);

    auto invalid = f.message(500);
    // The invalid kind stops the run before the body, but its start and end are still recorded.
    invalid->run();
    EXPECT_EQ(invalid->runStart(), 500u);
    EXPECT_EQ(invalid->runEnd(), 501u);
    EXPECT_EQ(invalid->threadId(), 0u);

    auto noManager = f.message(PluginMsg::kindStart);
    // The fixture sets no manager here, so the run returns early: the plugin is not called and
    // nothing is logged.
    noManager->run();
    EXPECT_NE(noManager->runEnd(), 0u);
    EXPECT_EQ(noManager->threadId(), 0u);
    EXPECT_TRUE(f.plugin->records().empty());
    EXPECT_TRUE(log.all().empty());
}

TEST(PackageTask, ExceptionsAreLoggedWithTheDescription) {
    Fixture f;
    auto manager = std::make_shared<PackageManager>();
    f.app->setManager(manager);
    qvtest::LogRecords log;
    // One run throws a std::exception and the other a non-standard value, so both log paths are
    // hit.
    for (bool standard : {true, false}) {
        f.plugin->setHook([standard](TestPlugin&, const PluginMsg&) {
            if (standard)
                throw std::runtime_error("boom");
            throw 42;
        });
        auto msg = f.message(PluginMsg::kindEvents);
        msg->setSequence(f.plugin->nextSequence(msg->kind()));
        qvtest::runTask(msg);
    }
    // Taken from a fresh events message, which describes itself the same way as the two that ran.
    const wstr description = wstr::fromUtf8(f.message(PluginMsg::kindEvents)->describe().c_str());
    // The plugin recorded both calls even though each one threw.
    EXPECT_EQ(f.plugin->records().size(), 2u);
    EXPECT_EQ(log.matching(Logger::Warning,
                           L"Exception caught while running task \"" + description + L"\": boom")
                  .size(),
              1u);
    EXPECT_EQ(log.matching(Logger::Warning,
                           L"Unknown exception caught while running task \"" + description + L"\".")
                  .size(),
              1u);
}

} // namespace
