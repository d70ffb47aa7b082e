/*
 * Answers the console, diagnostic and About windows by looking up App::instance() on each call, so
 * every answer reflects whether the application exists at that moment. Without it, calls return
 * null, empty, false or default-built values. The logger, interpreter, clipboard, URL opening and
 * icon theme are reached without the instance.
 */
#include "windows/AppWindowHost.h"

#include "app/App.h"
#include "core/SysClipboard.h"

#include <QApplication>

AppWindowHost::AppWindowHost(std::shared_ptr<Gui::Theme> theme,
                             std::function<Gui::Wnd*()> mainWindow)
    : theme_(std::move(theme)), mainWindow_(std::move(mainWindow)) {}

std::shared_ptr<const AppConfig> AppWindowHost::config() const {
    auto app = App::instance();
    return app ? app->config() : nullptr;
}

std::vector<Logger::ItemPtr> AppWindowHost::fetchLog(uint64_t afterId) {
    return Logger::fetch(afterId);
}

wstr AppWindowHost::runPython(const wstr& statement) {
    return interpreter_.run(statement);
}

void AppWindowHost::showAbout(Gui::Wnd& owner) {
    // Uses the stored theme, with the given window as the box's owner.
    WndAbout::showModal(*this, theme_, &owner);
}

AppState* AppWindowHost::state() {
    auto app = App::instance();
    return app ? &app->state() : nullptr;
}

// One flash's worth of attention: the desktop clears the request itself.
void AppWindowHost::alert(QWidget* window) {
    QApplication::alert(window, 1000);
}

std::optional<PackageManager::FullStats> AppWindowHost::packageStats() {
    auto app = App::instance();
    // No application and no package manager both give nullopt.
    auto manager = app ? app->packageManager() : nullptr;
    if (!manager)
        return std::nullopt;
    return manager->getFullStats();
}

Catalog::Stats AppWindowHost::catalogStats() {
    // Stays default-built when there is no application.
    Catalog::Stats stats;
    if (auto app = App::instance())
        app->catalog().getStats(stats);
    return stats;
}

bool AppWindowHost::portable() const {
    auto app = App::instance();
    return app && app->portable();
}

DataFs::Folders AppWindowHost::folders() const {
    auto app = App::instance();
    return app ? app->folders() : DataFs::Folders{};
}

std::vector<wstr> AppWindowHost::monitorLines() const {
    auto app = App::instance();
    return app ? app->logMonitors() : std::vector<wstr>{};
}

Gui::UserIconTheme::Choice AppWindowHost::iconTheme() const {
    return Gui::UserIconTheme::choose(Gui::UserIconTheme::ofSession());
}

bool AppWindowHost::setClipboardText(const wstr& text) {
    return Sys::setClipboardText(text);
}

void AppWindowHost::openUrl(const wstr& url) {
    App::openUrl(url, false);
}

Gui::Wnd* AppWindowHost::mainWindow() {
    // Null when no lookup function was supplied; otherwise whatever the function returns, which
    // may itself be null.
    return mainWindow_ ? mainWindow_() : nullptr;
}
