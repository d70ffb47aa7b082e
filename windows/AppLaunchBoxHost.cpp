/*
 * Serves the LaunchBox by forwarding to the running App. Catalog queries and history go to its
 * catalog, plugin messaging and task counts to its package manager, and window geometry to its
 * state. Menus and dialogs go to the MainMenus pointer or to the hooks. The package manager may be
 * absent, and plugin calls then return a neutral answer (notSent, zero, or a name found without
 * it) instead of failing.
 */
#include "windows/AppLaunchBoxHost.h"

#include "app/App.h"
#include "core/Mutex.h"
#include "core/SysClipboard.h"
#include "gui/UiCall.h"
#include "packages/PackageManager.h"
#include "windows/MainMenus.h"

AppLaunchBoxHost::AppLaunchBoxHost(App& app, MainMenus* menus)
    : app_(app), menus_(menus), ui_(std::make_shared<Gui::UiCall>()) {}

AppLaunchBoxHost::~AppLaunchBoxHost() {
    ui_->detach();
}

std::shared_ptr<const AppConfig> AppLaunchBoxHost::config() {
    return app_.config();
}

bool AppLaunchBoxHost::hasPackageManager() {
    return app_.packageManager() != nullptr;
}

void AppLaunchBoxHost::search(const std::shared_ptr<CatalogResults>& results, const wstr& text,
                              const CatalogItemPtr& chainItem, std::size_t orderedCount) {
    app_.catalog().search(results, text, chainItem, orderedCount);
}

std::size_t AppLaunchBoxHost::historyResults(CatalogResults& results) {
    // The catalog's mutex is held while history is copied into results; the count returned is the
    // size of results afterwards, so it includes anything the caller had already put there.
    Mutex::Lock lock(app_.catalog().mutex());
    app_.catalog().history().toResults(results);
    return results.size();
}

std::size_t AppLaunchBoxHost::countItemActions(const CatalogItemPtr& item) {
    return app_.catalog().countItemActions(item);
}

std::size_t AppLaunchBoxHost::getItemActions(const CatalogItemPtr& item,
                                             std::vector<CatalogActionPtr>& actions) {
    return app_.catalog().getItemActions(item, actions);
}

bool AppLaunchBoxHost::recordHit(const CatalogItemPtr& item, const CatalogActionPtr& action) {
    return app_.catalog().recordHit(item, action);
}

void AppLaunchBoxHost::addSearchTerms(const wstr& text, const CatalogItemPtr& item) {
    app_.catalog().addSearchTerms(text, item);
}

wstr AppLaunchBoxHost::historyTerms(const CatalogItemPtr& item) {
    return app_.catalog().getHistoryTerms(item);
}

bool AppLaunchBoxHost::eraseFromHistory(const CatalogItemPtr& item, Gui::Wnd& owner) {
    // Returns false when no hook is set, so nothing is erased.
    return hooks_.eraseFromHistory && hooks_.eraseFromHistory(item, owner);
}

void AppLaunchBoxHost::clearSuggestions() {
    app_.catalog().clearSuggestions();
}

std::size_t AppLaunchBoxHost::catalogItemCount() {
    return app_.catalog().itemCount();
}

PluginMsg::Handover AppLaunchBoxHost::sendMessage(uint64_t pluginId, uint32_t kind,
                                                  const PluginMsg::Data& data) {
    auto manager = app_.packageManager();
    if (!manager)
        return PluginMsg::Handover::notSent;
    // Only the copy's done is rewrapped, and a null done stays null. The wrapper holds its own
    // share of ui_, so a worker finishing late still posts into a live UiCall object.
    PluginMsg::Data sent = data;
    if (sent.done)
        sent.done = [ui = ui_, done = data.done] { ui->post(done); };
    return manager->sendMessage(pluginId, kind, sent);
}

void AppLaunchBoxHost::broadcastMessage(uint32_t kind, const PluginMsg::Data& data) {
    if (auto manager = app_.packageManager())
        manager->broadcastMessage(kind, data);
}

void AppLaunchBoxHost::cancelMessages(uint32_t kind) {
    if (auto manager = app_.packageManager())
        manager->cancelMessages(kind);
}

uint64_t AppLaunchBoxHost::activeTasks() {
    auto manager = app_.packageManager();
    if (!manager)
        return 0;
    const auto counts = manager->getTaskCounts();
    // Queued tasks count as active alongside running ones.
    return counts.running + counts.pending;
}

std::size_t AppLaunchBoxHost::packageCount() {
    auto manager = app_.packageManager();
    return manager ? manager->getTaskCounts().packages : 0;
}

wstr AppLaunchBoxHost::packageName(uint32_t packageId) {
    auto manager = app_.packageManager();
    // Without a manager the name comes from the static lookup on the id alone.
    return manager ? manager->packageName(packageId) : PackageManager::packageNameOf(packageId);
}

wstr AppLaunchBoxHost::clipboardText() {
    return Sys::getClipboardText();
}

std::optional<Sys::Rect> AppLaunchBoxHost::storedGeometry() {
    // Only the first run state's geometry is used; with no run states the caller gets no stored
    // geometry.
    if (app_.state().runStates.empty())
        return std::nullopt;
    return app_.state().applyRunGeometry(0);
}

void AppLaunchBoxHost::captureGeometry(const Sys::Rect& rect) {
    app_.state().captureRunGeometry(rect);
}

void AppLaunchBoxHost::postMainCommand(uint32_t id) {
    if (hooks_.postMainCommand)
        hooks_.postMainCommand(id);
}

void AppLaunchBoxHost::showAbout() {
    if (hooks_.showAbout)
        hooks_.showAbout();
}

void AppLaunchBoxHost::showTrayMenu(Gui::Wnd& owner) {
    if (menus_)
        menus_->showTrayMenu(&owner);
}

void AppLaunchBoxHost::showItemMenu(const CatalogItemPtr& item, Gui::Wnd& owner, QPoint at) {
    if (menus_)
        menus_->showItemMenu(item, &owner, at);
}

void AppLaunchBoxHost::showItemProperties(const CatalogItemPtr& item) {
    if (hooks_.showItemProperties)
        hooks_.showItemProperties(item);
}
