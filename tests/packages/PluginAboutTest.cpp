/*
 * Tests the About plugin through a package manager harness holding two packages, ToolA with a
 * settings file and ToolB without one. After each plugin's start and catalog messages have run,
 * the tests check several things: the items the plugin lists and the catalog stores, that
 * activation adds items for newly loaded packages, that keyword commands reach the main window,
 * and that package targets configure or refresh a package. Messages are sent through the manager,
 * then taken from the harness and run on the calling thread. An execution's `done` callback bumps
 * a counter, so the tests can tell which requests were actually carried out.
 */
#include "packages/PluginAbout.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogResults.h"
#include "packages/PackageInternal.h"
#include "tests/packages/PackageFakes.h"
#include "tests/support/LogRecords.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using qvtest::AppScope;
using qvtest::ManagerHarness;

const wstr aboutName = L"Internal.About";

// The package name that parseFullName writes out is discarded; only the returned id is kept, and
// every item and message in these tests is keyed on it.
uint64_t aboutId() {
    wstr packageName;
    return Plugin::parseFullName(aboutName, packageName);
}

// One item as "category|label|description|target".
std::string rowOf(const CatalogItem& item) {
    return std::to_string(item.category()) + "|" + wstr::toUtf8(item.label()) + "|" +
           wstr::toUtf8(item.shortDesc()) + "|" + wstr::toUtf8(item.target());
}

std::vector<std::string> rowsOf(const std::vector<CatalogItemPtr>& items) {
    std::vector<std::string> rows;
    for (const CatalogItemPtr& item : items)
        rows.push_back(rowOf(*item));
    return rows;
}

// The About plugin's items in the catalog, found by searching their common
// label prefix.
std::set<std::string> aboutItems(Catalog& catalog) {
    auto results = std::make_shared<CatalogResults>();
    catalog.search(results, L"Quorvalent", nullptr);
    std::set<std::string> rows;
    for (const CatalogResultPtr& result : *results) {
        // The search can also match other plugins' items, so only those carrying the About
        // plugin's id are kept.
        if (result->item()->pluginId() == aboutId())
            rows.insert(rowOf(*result->item()));
    }
    return rows;
}

// ToolA carries its own settings file, ToolB none; both are loaded and
// their plugins' first messages have run.
struct AboutFixture {
    AboutFixture() : harness(app) {
        // The settings file must exist before the package is added and the harness started, or
        // ToolA would get no configure item.
        app->writePackageFile("ToolA", "toola.ini", "[main]\n");
        harness.addPackage("ToolA", qvtest::plugins({L"Finder"}));
        harness.addPackage("ToolB", qvtest::plugins({L"Finder"}));
        harness.start();
        // Each listed plugin has its start message run and then its catalog message, so the
        // catalog is filled before any test inspects it.
        for (const wstr plugin : {L"ToolA.Finder", L"ToolB.Finder", aboutName.c_str()}) {
            qvtest::runTask(harness.take(plugin, PluginMsg::kindStart));
            qvtest::runTask(harness.take(plugin, PluginMsg::kindCatalog));
        }
    }
    // Sends "execute" of an item of the About plugin as the LaunchBox does;
    // what became of it. `done` counts the runs the plugin carried out.
    PluginMsg::Handover send(uint32_t category, const wstr& target) {
        // Every item sent is labelled "Item", which is why the expected error texts quote "Item"
        // with the target in brackets.
        auto item = std::make_shared<CatalogItem>(aboutId(), category, L"Item", wstr(), target,
                                                  CatalogItem::forbidden, false,
                                                  CatalogItem::noargs, 0, wstr());
        // This only hands the message over; the returned Handover says whether the manager queued
        // or declined it, and nothing runs until the harness hands the message out.
        return harness.manager()->sendMessage(
            aboutId(), PluginMsg::kindExecute,
            PluginMsg::Data::execution(item, nullptr, [this] { ++done; }));
    }
    // Sends and runs it.
    void execute(uint32_t category, const wstr& target) {
        // A failed ASSERT here returns only from this helper, and the test goes on; take() then
        // fetches the queued execute message so runTask can run it here.
        ASSERT_EQ(send(category, target), PluginMsg::Handover::queued);
        qvtest::runTask(harness.take(aboutName, PluginMsg::kindExecute));
    }

    std::atomic<int> done = 0;

    // app is declared before harness, so it is constructed first and can be passed to harness in
    // the initializer list; it is also destroyed after harness.
    AppScope app;
    ManagerHarness harness;
};

// Builds the same "category|label|description|target" form as rowOf, from UTF-8 text, so that
// expected rows compare directly.
std::string row(uint32_t category, const std::string& label, const std::string& desc,
                const std::string& target) {
    return std::to_string(category) + "|" + label + "|" + desc + "|" + target;
}

// Fifteen command items, a refresh item per package in id order, a configure
// item for ToolA only. The catalog keeps one item per id: the two rows that
// share the target "onlinedocs" become one, the later label winning.
TEST(PluginAbout, CatalogOfCommandsAndPackages) {
    AboutFixture f;
    std::vector<std::string> expected;
    for (const PluginAbout::Command& command : PluginAbout::commands())
        expected.push_back(row(10, "Quorvalent: " + wstr::toUtf8(command.label),
                               wstr::toUtf8(command.shortDesc), wstr::toUtf8(command.target)));
    // Checked before expected[0] is read, so a shorter command table stops the test instead of
    // indexing past the end.
    ASSERT_EQ(expected.size(), 15u);
    EXPECT_EQ(expected[0], row(10, "Quorvalent: About", "About Quorvalent...", "about"));
    // listPackages fixes the order of the refresh rows, one per loaded package.
    for (const auto& entry : f.harness.manager()->listPackages(false)) {
        const std::string name = wstr::toUtf8(entry.name);
        expected.push_back(row(60, "Quorvalent: Refresh Catalog: " + name,
                               "Refresh the Catalog of Package \"" + name + "\"",
                               "pack_refresh " + name));
    }
    // Only ToolA gets this row, because only ToolA was given a settings file.
    expected.push_back(row(60, "Quorvalent: Configure Package: ToolA",
                           "Configure Package \"ToolA\"", "pack_config ToolA"));
    // dynamic_pointer_cast yields null if the plugin found under the id is not a PluginAbout, and
    // the ASSERT then stops the test.
    auto about = std::dynamic_pointer_cast<PluginAbout>(f.harness.manager()->findPlugin(aboutId()));
    ASSERT_TRUE(about);
    EXPECT_EQ(rowsOf(about->items()), expected);

    std::set<std::string> stored(expected.begin(), expected.end());
    // The Online Documentation row is the earlier of the two with target "onlinedocs", so the
    // catalog keeps the later one in its place.
    stored.erase(row(10, "Quorvalent: Online Documentation",
                     "Go to Quorvalent's website to read its documentation", "onlinedocs"));
    EXPECT_EQ(aboutItems(*f.app->catalog()), stored);
    for (const auto& item : about->items()) {
        EXPECT_EQ(item->argsHint(), CatalogItem::forbidden);
        EXPECT_EQ(item->hitHint(), CatalogItem::noargs);
        EXPECT_FALSE(item->loopOnSuggest());
    }
}

TEST(PluginAbout, ActivationRefreshesThePackageItems) {
    AboutFixture f;
    f.harness.addPackage("ToolC", qvtest::plugins({L"Finder"}));
    f.harness.manager()->onPackagesChanged({{L"ToolC", false}});
    ASSERT_TRUE(f.harness.waitLoaded(L"ToolC", 1));
    // Counted before activation, while ToolC is loaded but the About plugin has not yet rebuilt
    // its items.
    const std::size_t before = aboutItems(*f.app->catalog()).size();
    f.harness.manager()->sendMessage(aboutId(), PluginMsg::kindActivated, {});
    qvtest::runTask(f.harness.take(aboutName, PluginMsg::kindActivated));
    const auto items = aboutItems(*f.app->catalog());
    // Exactly one more: ToolC's refresh item. ToolC has no settings file, so there is no configure
    // item.
    EXPECT_EQ(items.size(), before + 1);
    EXPECT_TRUE(items.count(row(60, "Quorvalent: Refresh Catalog: ToolC",
                                "Refresh the Catalog of Package \"ToolC\"", "pack_refresh ToolC")));
}

TEST(PluginAbout, CommandsGoToTheMainWindow) {
    AboutFixture f;
    for (const wstr target : {L"quit", L"exit", L"about"})
        f.execute(CatalogItem::keyword, target);
    // "quit" and "exit" both send the same command id to the app, and "about" sends another.
    EXPECT_EQ(f.app->commands(), (std::vector<uint32_t>{204, 204, 205}));
    EXPECT_EQ(f.done, 3);
}

// A command that cannot run is refused when it is sent, with the reason in
// the log, so that the LaunchBox neither hides nor records a hit; one whose
// main window went after it was sent says so when it runs.
TEST(PluginAbout, ACommandThatCannotRunIsAnError) {
    AboutFixture f;
    struct Case {
        const wchar_t* target;
        bool mainWindow;
        const wchar_t* error;
    };
    // "Quit" is refused although "quit" runs, so command words are matched case-sensitively.
    const Case cases[] = {
        {L"nope", true, L"\"Item\" (nope) cannot run: there is no such command"},
        {L"Quit", true, L"\"Item\" (Quit) cannot run: there is no such command"},
        {L"console", false, L"\"Item\" (console) cannot run: there is no main window"},
    };
    for (const Case& c : cases) {
        // A fresh LogRecords for each case, so each count sees only that case's log lines.
        qvtest::LogRecords log;
        f.app->setMainWindow(c.mainWindow);
        EXPECT_EQ(f.send(CatalogItem::keyword, c.target), PluginMsg::Handover::declined)
            << wstr::toUtf8(c.target);
        EXPECT_EQ(log.matching(Logger::Error, c.error).size(), 1u) << wstr::toUtf8(c.target);
    }
    EXPECT_TRUE(f.app->commands().empty());

    qvtest::LogRecords log;
    // The main window exists when the message is sent, so it is queued; it is removed before the
    // run, so the failure shows up only when the message runs.
    f.app->setMainWindow(true);
    ASSERT_EQ(f.send(CatalogItem::keyword, L"diagnostic"), PluginMsg::Handover::queued);
    f.app->setMainWindow(false);
    qvtest::runTask(f.harness.take(aboutName, PluginMsg::kindExecute));
    EXPECT_TRUE(f.app->commands().empty());
    EXPECT_EQ(f.done, 0) << "a command that did not run is not done";
    EXPECT_EQ(
        log.matching(Logger::Error, L"\"Item\" (diagnostic) cannot run: there is no main window")
            .size(),
        1u);
}

TEST(PluginAbout, PackageItemsConfigureAndRefresh) {
    AboutFixture f;
    f.execute(CatalogItem::reference, L"pack_config ToolA");
    // The package target's word is matched regardless of case here, unlike keyword commands.
    f.execute(CatalogItem::reference, L"PACK_CONFIG ToolB");
    EXPECT_EQ(f.app->edits(), (std::vector<wstr>{L"ToolA", L"ToolB"}));

    f.execute(CatalogItem::reference, L"pack_refresh toolb");
    auto refresh = f.harness.take(L"ToolB.Finder", PluginMsg::kindCatalog);
    ASSERT_TRUE(refresh);
    // The fixture already ran ToolB's first catalog message, so the refresh is the second.
    EXPECT_EQ(refresh->sequence(), 2u);

    EXPECT_EQ(f.done, 3);

    // One that finds nothing to do says so and is not done.
    qvtest::LogRecords log;
    // Each of these is queued and run but logs an error and never calls done, so the count stays
    // at 3.
    f.execute(CatalogItem::reference, L"pack_refresh Gone");
    f.execute(CatalogItem::reference, L"pack_nothing ToolA");
    EXPECT_EQ(f.done, 3);
    for (const wchar_t* error :
         {L"\"Item\" (pack_refresh Gone) cannot run: no package of that name is loaded",
          L"\"Item\" (pack_nothing ToolA) cannot run: there is no such command"})
        EXPECT_EQ(log.matching(Logger::Error, error).size(), 1u) << wstr::toUtf8(error);
    // The same target under the url category leads to no refresh: no message pushed to the pool
    // belongs to ToolA, whose package id is the high 32 bits of a plugin id.
    f.execute(CatalogItem::url, L"pack_refresh ToolA");
    ASSERT_TRUE(f.harness.passes(2));
    for (const auto& msg : f.harness.pool().pushed())
        EXPECT_NE(msg->pluginId() >> 32, Package::idOf(L"ToolA"));
}

} // namespace
