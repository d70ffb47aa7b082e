/*
 * Fakes of the hosts that the console, diagnostic and about windows call back into. Each answers
 * from public fields a test fills in, and records the calls a window makes in vectors the test
 * reads afterwards. state() and mainWindow() answer null.
 */
#pragma once

#include "app/AppConfig.h"
#include "windows/WndAbout.h"
#include "windows/WndConsole.h"
#include "windows/WndDiag.h"

#include <memory>
#include <vector>

namespace qvtest {

// The application as the console sees it: a log of its own, settings the
// test sets, and a record of what the console asked for. Python runs
// through the function given (none: the statement is answered unrun).
class FakeConsoleHost : public WndConsole::Host {
public:
    // config() hands out this same object, so a change a test makes to settings after the window
    // exists is seen by the next call.
    FakeConsoleHost() : settings(std::make_shared<AppConfig>()) {}

    std::shared_ptr<const AppConfig> config() const override { return settings; }
    // Returns only records with an id above afterId. addRecord numbers records 1, 2, 3 in order,
    // so fetchLog(0) gives them all and fetchLog(2) gives the third onward.
    std::vector<Logger::ItemPtr> fetchLog(uint64_t afterId) override {
        std::vector<Logger::ItemPtr> newer;
        for (const auto& record : log)
            if (record->id > afterId)
                newer.push_back(record);
        return newer;
    }
    wstr runPython(const wstr& statement) override {
        // The statement is recorded before it runs; without a python function the answer is an
        // empty string.
        statements.push_back(statement);
        return python ? python(statement) : wstr();
    }
    void showAbout(Gui::Wnd& owner) override { aboutOwners.push_back(&owner); }
    AppState* state() override { return nullptr; }
    void alert(QWidget* window) override { alerts.push_back(window); }

    void addRecord(Logger::Level level, const wstr& message) {
        auto item = std::make_shared<Logger::Item>();
        // Numbering from 1 keeps every record above the afterId of 0 that a first fetch passes.
        item->id = log.size() + 1;
        item->level = level;
        item->message = message;
        item->time = {2026, 12, 4, 10, 9, 5, 7, 42};
        log.push_back(item);
    }

    std::shared_ptr<AppConfig> settings;
    std::vector<Logger::ItemPtr> log;
    std::function<wstr(const wstr&)> python;
    std::vector<wstr> statements;
    std::vector<Gui::Wnd*> aboutOwners;
    std::vector<QWidget*> alerts;
};

// The application as the diagnostic window sees it: one package with one
// plugin, made-up folders, and the clipboard as a text.
class FakeDiagHost : public WndDiag::Host {
public:
    // The plugin is stored as one shared object under both the package and the stats' plugin
    // table. Its id carries the package id 7 in the upper 32 bits and 1 in the lower.
    FakeDiagHost() {
        auto package = std::make_shared<PackageManager::FullStats::Package>();
        package->id = 7;
        package->name = L"Sample";
        auto plugin = std::make_shared<PackageManager::FullStats::Plugin>();
        plugin->id = (uint64_t(7) << 32) | 1;
        plugin->name = L"Echo";
        package->plugins[plugin->id] = plugin;
        stats.packages[7] = package;
        stats.plugins[plugin->id] = plugin;
        folders_.defaultPackages = L"/opt/qv-test/default/Packages";
        folders_.profile = L"/home/tester/.config/qv-test-profile";
        folders_.local = L"/home/tester/.local/state/qv-test-local";
    }

    std::optional<PackageManager::FullStats> packageStats() override {
        // Every call counts as a snapshot, including those answered with nullopt while
        // hasPackageManager is false; a present answer is a copy of stats.
        ++snapshots;
        if (!hasPackageManager)
            return std::nullopt;
        return stats;
    }
    Catalog::Stats catalogStats() override { return {}; }
    bool portable() const override { return false; }
    DataFs::Folders folders() const override { return folders_; }
    std::vector<wstr> monitorLines() const override { return {L"Monitor #1: test"}; }
    Gui::UserIconTheme::Choice iconTheme() const override { return {"Papirus", "GTK 3 settings"}; }
    void showAbout(Gui::Wnd& owner) override { aboutOwners.push_back(&owner); }
    // Always reports success, keeping the text for the test to compare.
    bool setClipboardText(const wstr& text) override {
        clipboard = text;
        return true;
    }

    PackageManager::FullStats stats;
    DataFs::Folders folders_;
    bool hasPackageManager = true;
    int snapshots = 0;
    wstr clipboard;
    std::vector<Gui::Wnd*> aboutOwners;
};

class FakeAboutHost : public WndAbout::Host {
public:
    void openUrl(const wstr& url) override { urls.push_back(url); }
    Gui::Wnd* mainWindow() override { return nullptr; }
    std::vector<wstr> urls;
};

} // namespace qvtest
