/*
 * Fills the catalog for the built-in about plugin and carries out its items. Command items come
 * from a fixed table and are posted to the main window by command id. Package items carry a target
 * made of a prefix and a package name, and they become either a configuration edit or a catalog
 * message to that package. canExecute screens command items before a message is built, and
 * executeCommand checks again when it runs. Each failure is logged with the item's label, target
 * and reason.
 */
#include "packages/PluginAbout.h"

#include "core/Logger.h"
#include "packages/PackageHost.h"
#include "packages/PackageManager.h"

namespace {

void logNotRun(const CatalogItem& item, const wchar_t* reason) {
    wstr text;
    logMessage(Logger::Error, wstr::format(text, L"\"{}\" ({}) cannot run: {}", item.label(),
                                           item.target(), reason));
}

bool mainWindowExists() {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    return host && host->hasMainWindow();
}

} // namespace

PluginAbout::PluginAbout() : PluginInternal(L"About") {}

const std::vector<PluginAbout::Command>& PluginAbout::commands() {
    // Two rows share the target "onlinedocs". Both become catalog items, but findCommand always
    // returns the first; both rows carry the same command id, so either item runs the same
    // command.
    static const std::vector<Command> table = {
        {L"about", L"About", L"About Quorvalent...", 205},
        {L"app_config", L"Configure", L"Edit Quorvalent's configuration file(s)", 209},
        {L"browse_profiledir", L"Browse Profile Dir",
         L"Browse your configuration files and packages", 210},
        {L"changelog", L"ChangeLog", L"Show Quorvalent's change log", 207},
        {L"clear_history", L"Clear History", L"Wipe the history of executed items", 211},
        {L"console", L"Console", L"Show Quorvalent's console window", 216},
        {L"diagnostic", L"Diagnostic Window", L"Show Quorvalent's diagnostic window", 217},
        {L"exit", L"Exit", L"Exit Quorvalent", 204},
        {L"onlinedocs", L"Online Documentation",
         L"Go to Quorvalent's website to read its documentation", 206},
        {L"onlinedocs", L"Online Help", L"Go to Quorvalent's website to read its documentation",
         206},
        {L"quit", L"Quit", L"Exit Quorvalent (alias for Exit)", 204},
        {L"refresh_catalog", L"Refresh Catalog", L"Ask all plugins to refresh their catalog", 214},
        {L"reload_config", L"Reload Configuration",
         L"Reload configuration of the application and the loaded plugins, and clear icons cache",
         215},
        {L"remove_orphans", L"Remove Orphans", L"Remove orphan items from the history", 212},
        {L"website", L"Website", L"Go to Quorvalent's website", 206},
    };
    return table;
}

const PluginAbout::Command* PluginAbout::findCommand(const wstr& target) {
    for (const Command& command : commands()) {
        if (target == command.target)
            return &command;
    }
    return nullptr;
}

CatalogItemPtr PluginAbout::makeItem(uint32_t category, const wstr& label, const wstr& shortDesc,
                                     const wstr& target) const {
    // Every item gets this plugin's id, the given category, label, description and target, and the
    // same fixed remaining arguments.
    return std::make_shared<CatalogItem>(id(), category, label, shortDesc, target,
                                         CatalogItem::forbidden, false, CatalogItem::noargs, 0,
                                         wstr());
}

void PluginAbout::onCatalog() {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    // With replace true, the full list takes the place of this plugin's earlier catalog. Nothing
    // is handed over while the host or its manager is gone.
    if (host && host->packageManager())
        updateCatalog(items(), true);
}

std::vector<CatalogItemPtr> PluginAbout::items() const {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    std::shared_ptr<PackageManager> manager = host ? host->packageManager() : nullptr;
    if (!manager)
        return {};
    // all yields a refresh item per package and configurable a configure item, so a package in
    // both lists gets two items.
    const auto all = manager->listPackages(false);
    const auto configurable = manager->listPackages(true);
    std::vector<CatalogItemPtr> items;
    for (const Command& command : commands())
        items.push_back(makeItem(CatalogItem::keyword, wstr(L"Quorvalent: ") + command.label,
                                 command.shortDesc, command.target));
    for (const auto& entry : all) {
        wstr desc;
        // Example: a package named Foo gets the target "pack_refresh Foo", which
        // executePackageItem cuts back at the prefix's length.
        items.push_back(
            makeItem(CatalogItem::reference, L"Quorvalent: Refresh Catalog: " + entry.name,
                     wstr::format(desc, L"Refresh the Catalog of Package \"{}\"", entry.name),
                     PackageKeys::packRefreshPrefix() + entry.name));
    }
    for (const auto& entry : configurable) {
        wstr desc;
        items.push_back(makeItem(CatalogItem::reference,
                                 L"Quorvalent: Configure Package: " + entry.name,
                                 wstr::format(desc, L"Configure Package \"{}\"", entry.name),
                                 PackageKeys::packConfigPrefix() + entry.name));
    }
    return items;
}

bool PluginAbout::onExecute(const std::vector<CatalogItemPtr>& items, const CatalogActionPtr&) {
    // Only the first item is carried out, and the action is not used. Items of other categories
    // fall through and return true.
    if (items.empty() || !items.front())
        return false;
    const CatalogItem& item = *items.front();
    if (item.category() == CatalogItem::keyword)
        return executeCommand(item);
    if (item.category() == CatalogItem::reference)
        return executePackageItem(item);
    return true;
}

bool PluginAbout::canExecute(const CatalogItem& item) const {
    // Package items are not screened here; executePackageItem logs their failures when it runs.
    if (item.category() != CatalogItem::keyword)
        return true;
    if (!findCommand(item.target())) {
        logNotRun(item, L"there is no such command");
        return false;
    }
    if (!mainWindowExists()) {
        logNotRun(item, L"there is no main window");
        return false;
    }
    // A command that cannot open what it opens is no hit of the history.
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    // findCommand is known to succeed here. When the host is absent, the problem text is empty and
    // the command is allowed.
    const wstr problem =
        host ? host->commandProblem(findCommand(item.target())->commandId) : wstr();
    if (!problem.empty()) {
        logNotRun(item, problem.c_str());
        return false;
    }
    return true;
}

// The main window may have gone since canExecute said yes (shutdown).
bool PluginAbout::executeCommand(const CatalogItem& item) {
    const Command* command = findCommand(item.target());
    if (!command) {
        logNotRun(item, L"there is no such command");
        return false;
    }
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    // postMainWindowCommand returning false is taken to mean there is no main window.
    if (host && host->postMainWindowCommand(command->commandId))
        return true;
    logNotRun(item, L"there is no main window");
    return false;
}

bool PluginAbout::executePackageItem(const CatalogItem& item) {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    if (!host) {
        logNotRun(item, L"the program is shutting down");
        return false;
    }
    const wstr& target = item.target();
    const wstr& config = PackageKeys::packConfigPrefix();
    const wstr& refresh = PackageKeys::packRefreshPrefix();
    // The configure prefix is tested first. The rest of the target after it is the package name
    // handed to the editor.
    if (wstr::startsWith(target, config, false)) {
        host->editPackageConfig(target.substr(config.size()));
        return true;
    }
    if (!wstr::startsWith(target, refresh, false)) {
        logNotRun(item, L"there is no such command");
        return false;
    }
    std::shared_ptr<PackageManager> manager = host->packageManager();
    // The name becomes a package id through Package::idOf, the same key noted changes use, and is
    // looked up with revision 0.
    const PackagePtr package =
        manager ? manager->findPackage(Package::idOf(target.substr(refresh.size())), 0) : nullptr;
    if (!package) {
        logNotRun(item, L"no package of that name is loaded");
        return false;
    }
    package->postMessage(PluginMsg::kindCatalog, PluginMsg::Data::none());
    // True means the catalog message was posted; the refresh itself runs later as that message.
    return true;
}
