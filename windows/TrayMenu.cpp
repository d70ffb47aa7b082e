/*
 * Builds the tray's context menu: fixed commands, plus the Configure Package and Refresh Catalog
 * submenus that get one entry per package. Each action stores its command id in a property, and
 * triggering it passes that id to the command handler. menu() refills the package entries lazily
 * while dirty_ is set and the package source returns a list. packageOf() maps the ids of those
 * entries back to package ids, and action() finds any entry by its command id.
 */
#include "windows/TrayMenu.h"

#include "app/App.h"
#include "gui/QtText.h"

#include <algorithm>

namespace {

// The property on each action that holds its command id; action() reads it back.
constexpr const char* commandProperty = "qv_command";

} // namespace

TrayMenu::TrayMenu(PackageSource packages, CommandHandler onCommand)
    : packages_(std::move(packages)), onCommand_(std::move(onCommand)),
      menu_(std::make_unique<QMenu>()) {
    QMenu& m = *menu_;
    wstr about;
    addCommand(
        m, About,
        wstr::format(about, L"&About {} {}{}", App::appTitle(), App::appVersion(), L"").c_str());
    m.addSeparator();
    m.setDefaultAction(addCommand(m, OpenLaunchBox, L"&Open LaunchBox"));
    addCommand(m, OpenConsole, L"Open Con&sole");
    addCommand(m, OpenDiagnostic, L"Open D&iagnostic Window");
    m.addSeparator();
    addCommand(m, ConfigureApp, L"&Configure Quorvalent");
    configureMenu_ = m.addMenu(Gui::toQString(L"Configure &Package"));
    // The submenu's own action carries a command id too, so action() can find the submenu entry in
    // the top menu.
    configureMenu_->menuAction()->setProperty(commandProperty, uint32_t(ConfigurePackage));
    addCommand(m, BrowseProfile, L"&Browse Profile Dir");
    m.addSeparator();
    refreshMenu_ = m.addMenu(Gui::toQString(L"Refresh Catalo&g..."));
    refreshMenu_->menuAction()->setProperty(commandProperty, uint32_t(RefreshCatalog));
    addCommand(*refreshMenu_, RefreshAll, L"All Packages");
    addCommand(m, ReloadConfig, L"Reload Co&nfiguration");
    m.addSeparator();
    addCommand(m, ClearHistory, L"Clear &History");
    addCommand(m, RemoveOrphans, L"Remove O&rphans from History");
    m.addSeparator();
    addCommand(m, Documentation, L"Online &Documentation");
    addCommand(m, ChangeLog, L"Show Change &Log");
    m.addSeparator();
    addCommand(m, Exit, L"E&xit");
}

TrayMenu::~TrayMenu() = default;

QAction* TrayMenu::addCommand(QMenu& menu, uint32_t command, const wchar_t* text) {
    QAction* action = menu.addAction(Gui::toQString(text));
    action->setProperty(commandProperty, command);
    // menu_ is the connection's context, so the connection ends with the menu. The command is
    // captured by value, so each action reports its own id.
    QObject::connect(action, &QAction::triggered, menu_.get(),
                     [this, command] { onCommand_(command); });
    return action;
}

QMenu* TrayMenu::menu() {
    if (dirty_) {
        // When the source returns nothing, dirty_ stays set and the next call tries again.
        if (auto packages = packages_()) {
            rebuild(sorted(std::move(*packages)));
            dirty_ = false;
        }
    }
    return menu_.get();
}

std::vector<TrayMenu::Package> TrayMenu::sorted(std::vector<Package> packages) {
    // The sort ignores case and is stable: "beta", "Alpha" becomes "Alpha", "beta", and names
    // equal except for case keep the source's order.
    std::stable_sort(packages.begin(), packages.end(), [](const Package& a, const Package& b) {
        return wstr::lowerCopy(a.name) < wstr::lowerCopy(b.name);
    });
    return packages;
}

void TrayMenu::rebuild(const std::vector<Package>& packages) {
    packageIds_.clear();
    configureMenu_->clear();
    // "All Packages" stays.
    const auto refreshActions = refreshMenu_->actions();
    // Index 0 is kept. The separator and the package entries after it are removed and then
    // deleted, because removeAction only detaches them.
    for (size_t i = 1; i < size_t(refreshActions.size()); ++i) {
        refreshMenu_->removeAction(refreshActions[i]);
        delete refreshActions[i];
    }
    uint32_t configureId = FirstConfigurePackage;
    for (const Package& package : packages) {
        // Packages past the id range get no entry. packageIds_ holds ids from both ranges, so one
        // package appears under two commands.
        if (configureId > LastConfigurePackage)
            break;
        addCommand(*configureMenu_, configureId, package.name.c_str());
        packageIds_[configureId++] = package.id;
    }
    // The separator after "All Packages" appears only when package entries follow it.
    if (!packages.empty())
        refreshMenu_->addSeparator();
    uint32_t refreshId = FirstRefreshPackage;
    for (const Package& package : packages) {
        if (refreshId > LastRefreshPackage)
            break;
        addCommand(*refreshMenu_, refreshId, package.name.c_str());
        packageIds_[refreshId++] = package.id;
    }
}

// Returns nothing for the fixed commands and for ids that the last rebuild did not assign.
std::optional<uint32_t> TrayMenu::packageOf(uint32_t command) const {
    auto found = packageIds_.find(command);
    if (found == packageIds_.end())
        return std::nullopt;
    return found->second;
}

QAction* TrayMenu::action(uint32_t command) const {
    // The first match wins, searching the top menu first, then each submenu.
    QList<QMenu*> menus{menu_.get(), configureMenu_, refreshMenu_};
    for (QMenu* menu : menus) {
        for (QAction* action : menu->actions()) {
            const QVariant id = action->property(commandProperty);
            if (id.isValid() && id.toUInt() == command)
                return action;
        }
    }
    return nullptr;
}
