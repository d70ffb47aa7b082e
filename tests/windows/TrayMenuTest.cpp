/*
 * Tests drive a TrayMenu through its two callbacks: a lister that the fixture answers with
 * `packages`, counting each call in `listed`, and a command sink that records every triggered id
 * in `commands`. Each test calls menu() to build or refresh the menu, then reads it back through
 * action(id), packageOf(id) and the actions of the menus. The fixed entries use ids from 203 to
 * 217. Per-package entries of Configure Package start at 301 and those of Refresh Catalog at 401.
 * A clean menu keeps its package list, which is fetched again after setDirty() or after the lister
 * answered with no list.
 */
#include "windows/TrayMenu.h"

#include "gui/QtText.h"
#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Packages = std::vector<TrayMenu::Package>;

// One menu level as "id text" lines; separators are "-", submenus "id >text".
std::vector<std::string> entries(const TrayMenu& tray, QMenu* menu) {
    std::vector<std::string> lines;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines.push_back("-");
            continue;
        }
        uint32_t id = 0;
        // The id is found by asking the tray for each candidate from 200 to 699 and keeping the
        // first whose action is this one; an action the tray does not know keeps id 0.
        for (uint32_t candidate = 200; candidate < 700 && !id; ++candidate) {
            if (tray.action(candidate) == action)
                id = candidate;
        }
        // Only this level is listed; a submenu appears as its own entry, marked by " >" before the
        // text.
        lines.push_back(std::to_string(id) + (action->menu() ? " >" : " ") +
                        action->text().toStdString());
    }
    return lines;
}

class TrayMenuTest : public ::testing::Test {
protected:
    // Before the menu: its widgets need the application object.
    QApplication& app = qvtest::qtApp();
    // Members initialize in declaration order, so these callbacks read packages, listed and
    // commands, which are declared below; they may run only after construction ends, as when a
    // test calls menu().
    TrayMenu tray{[this]() -> std::optional<Packages> {
                      ++listed;
                      return packages;
                  },
                  [this](uint32_t command) { commands.push_back(command); }};
    // Starts as an empty list, so a test that sets nothing gets a menu with no per-package
    // entries.
    std::optional<Packages> packages = Packages{};
    int listed = 0;
    std::vector<uint32_t> commands;
};

TEST_F(TrayMenuTest, TheMenuHoldsItsEntriesInOrderWithTheirIds) {
    QMenu* menu = tray.menu();
    EXPECT_EQ(entries(tray, menu), (std::vector<std::string>{"205 &About Quorvalent 2.24",
                                                             "-",
                                                             "208 &Open LaunchBox",
                                                             "216 Open Con&sole",
                                                             "217 Open D&iagnostic Window",
                                                             "-",
                                                             "209 &Configure Quorvalent",
                                                             "203 >Configure &Package",
                                                             "210 &Browse Profile Dir",
                                                             "-",
                                                             "213 >Refresh Catalo&g...",
                                                             "215 Reload Co&nfiguration",
                                                             "-",
                                                             "211 Clear &History",
                                                             "212 Remove O&rphans from History",
                                                             "-",
                                                             "206 Online &Documentation",
                                                             "207 Show Change &Log",
                                                             "-",
                                                             "204 E&xit"}));
    // The default action is Open LaunchBox, the entry activated without choosing from the menu.
    EXPECT_EQ(menu->defaultAction(), tray.action(TrayMenu::OpenLaunchBox));
    // No package carries a configuration file: no separator under "All Packages".
    EXPECT_TRUE(tray.action(TrayMenu::ConfigurePackage)->menu()->actions().isEmpty());
    // With no packages, Refresh Catalog holds only its all-packages entry, with no separator after
    // it.
    EXPECT_EQ(entries(tray, tray.action(TrayMenu::RefreshCatalog)->menu()),
              (std::vector<std::string>{"214 All Packages"}));
    // Triggering a fixed entry passes its id to the command callback, in trigger order: 204, then
    // 214.
    tray.action(TrayMenu::Exit)->trigger();
    tray.action(TrayMenu::RefreshAll)->trigger();
    EXPECT_EQ(commands, (std::vector<uint32_t>{204, 214}));
}

// Each entry of the menu has one underlined key of its own, so that a key
// chooses one entry; the labels read as words (no bracketed letters).
TEST_F(TrayMenuTest, EachEntryHasAMnemonicOfItsOwn) {
    // Keys are lowered before the lookup, so "&Exit" and "Op&en" would share 'e'; a failed emplace
    // leaves owner at the label that took the key first.
    std::map<QChar, QString> owners;
    for (QAction* action : tray.menu()->actions()) {
        if (action->isSeparator())
            continue;
        const QString text = action->text();
        EXPECT_FALSE(text.contains('(') || text.contains(')')) << text.toStdString();
        // Each label needs an ampersand with a character after it and no second one. Only the top
        // menu's entries are checked, not those of its submenus.
        const qsizetype amp = text.indexOf('&');
        ASSERT_GE(amp, 0) << text.toStdString();
        ASSERT_LT(amp + 1, text.size()) << text.toStdString();
        EXPECT_EQ(text.indexOf('&', amp + 1), -1) << text.toStdString();
        const QChar key = text[amp + 1].toLower();
        const auto [owner, added] = owners.emplace(key, text);
        EXPECT_TRUE(added) << text.toStdString() << " and " << owner->second.toStdString()
                           << " share " << QString(key).toStdString();
    }
}

TEST_F(TrayMenuTest, PackageSubmenusAreSortedWithoutCaseAndRebuiltOnlyWhenDirty) {
    // The list arrives unsorted. Both submenus show it ordered by name: Configure Package
    // numbering from 301, and Refresh Catalog from 401 after its all-packages entry and a
    // separator.
    packages = Packages{{L"beta", 7}, {L"Alpha", 9}, {L"gamma", 3}};
    tray.menu();
    EXPECT_EQ(entries(tray, tray.action(TrayMenu::ConfigurePackage)->menu()),
              (std::vector<std::string>{"301 Alpha", "302 beta", "303 gamma"}));
    EXPECT_EQ(
        entries(tray, tray.action(TrayMenu::RefreshCatalog)->menu()),
        (std::vector<std::string>{"214 All Packages", "-", "401 Alpha", "402 beta", "403 gamma"}));
    // packageOf gives the number of the package behind a per-package id: 301 is the first sorted
    // entry, Alpha, numbered 9; 403 is gamma, numbered 3; 214 belongs to no package.
    EXPECT_EQ(tray.packageOf(301), 9u);
    EXPECT_EQ(tray.packageOf(403), 3u);
    EXPECT_EQ(tray.packageOf(214), std::nullopt);

    // The lister's answer changes, but the menu is clean, so menu() keeps the old entries without
    // calling the lister.
    packages = Packages{{L"delta", 1}};
    tray.menu();
    EXPECT_EQ(listed, 1) << "clean: not listed again";
    tray.setDirty();
    tray.menu();
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(entries(tray, tray.action(TrayMenu::RefreshCatalog)->menu()),
              (std::vector<std::string>{"214 All Packages", "-", "401 delta"}));
    // After the rebuild only delta remains, so 302 maps to no package and 401 now stands for
    // delta.
    EXPECT_EQ(tray.packageOf(302), std::nullopt);
    // A per-package entry posts its own id to the command callback.
    tray.action(401)->trigger();
    EXPECT_EQ(commands, (std::vector<uint32_t>{401}));
}

TEST_F(TrayMenuTest, WithoutAPackageManagerTheMenuStaysDirty) {
    // A lister that answers nullopt leaves the menu dirty, so the next menu() asks again without
    // setDirty() and then takes the list.
    packages = std::nullopt;
    tray.menu();
    EXPECT_TRUE(tray.dirty());
    packages = Packages{{L"one", 1}};
    tray.menu();
    EXPECT_FALSE(tray.dirty());
    EXPECT_EQ(tray.packageOf(301), 1u);
}

TEST_F(TrayMenuTest, ManyPackagesNeverTakeIdsOfTheNextRange) {
    Packages many;
    // Names are zero-padded (pkg000 to pkg299), so they sort in creation order and the entry at
    // sorted position i carries number i + 1.
    for (uint32_t i = 0; i < 300; ++i) {
        wchar_t name[16];
        std::swprintf(name, 16, L"pkg%03u", i);
        many.push_back({name, i + 1});
    }
    packages = many;
    tray.menu();
    const auto configure = tray.action(TrayMenu::ConfigurePackage)->menu()->actions();
    // Configure Package stops at 100 entries, ids 301 to 400; packageOf(400) is the hundredth
    // package, numbered 100.
    EXPECT_EQ(configure.size(), 100);
    EXPECT_EQ(tray.packageOf(400), 100u);
    // Refresh Catalog entries run from 401 to 549, the 149th package, so no id from 550 to 699 is
    // handed out.
    EXPECT_EQ(tray.packageOf(549), 149u);
    for (uint32_t id = 550; id < 700; ++id)
        EXPECT_EQ(tray.action(id), nullptr) << id;
}

} // namespace
