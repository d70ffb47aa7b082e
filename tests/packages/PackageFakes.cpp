/*
 * Test doubles for the package subsystem: FakeApp serves as both PackageHost and CatalogHost,
 * records what it is asked under one mutex and keeps its package roots in a temporary folder, and
 * AppScope installs it for a test's lifetime. ManagerHarness builds a real PackageManager whose
 * package factory turns registered PackageSpecs into TestPackages and whose pool is a FakePool.
 * The FakePool holds each PluginMsg until a test takes it and runs it through runTask or
 * RunningTask, where TestPlugin records the dispatch. A harness needs a live AppScope and must be
 * destroyed before it, because it stops the manager and clears it from the app.
 */
#include "tests/packages/PackageFakes.h"

#include "core/Wstr.h"
#include "platform/Error.h"

#include <sched.h>

#include <chrono>
#include <filesystem>

namespace qvtest {

namespace {

// The same ten seconds as waitLimit, in milliseconds (10 s = 10000 ms), for Event waits that take
// a millisecond count.
constexpr uint32_t waitLimitMs = 10000;

// Goes through the path's narrow string and decodes it as UTF-8.
wstr wide(const std::filesystem::path& path) {
    return wstr::fromUtf8(path.string().c_str());
}

} // namespace

// --- FakeApp ------------------------------------------------------------------

FakeApp::FakeApp() : catalog_(std::make_shared<Catalog>()) {
    // Each folder is created before a Folders member is pointed at it, so every root exists even
    // if no test writes to it.
    for (const char* folder : {"default", "installed", "live", "user", "cache"})
        std::filesystem::create_directories(root_.path() / folder);
    folders_.defaultPackages = wide(root_.path() / "default");
    folders_.profileInstalledPackages = wide(root_.path() / "installed");
    folders_.profilePackages = wide(root_.path() / "live");
    folders_.profileUser = wide(root_.path() / "user");
    folders_.localPackages = wide(root_.path() / "cache");
}

// Only records the (id, delay) pair; nothing fires, and takeTimers hands the pairs to the test.
void FakeApp::setTimer(uint32_t id, uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    timers_.emplace_back(id, delayMs);
}

std::shared_ptr<PackageManager> FakeApp::packageManager() {
    std::lock_guard lock(mutex_);
    return manager_;
}

bool FakeApp::isPackageIgnored(const wstr& name) {
    std::lock_guard lock(mutex_);
    // The name is lowercased but the set is not, so setIgnored must be given lowercase names:
    // "Finder" matches only a stored "finder".
    return ignored_.count(wstr::lowerCopy(name)) != 0;
}

SettingsStore::KeyMap FakeApp::configVariables() {
    std::lock_guard lock(mutex_);
    return variables_;
}

void FakeApp::addPackagesListener(std::weak_ptr<DataFs::PackagesListener> listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

// Drops every entry equal to the given address and, in the same sweep, every entry whose listener
// has expired.
void FakeApp::removePackagesListener(const DataFs::PackagesListener* listener) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [listener](const auto& weak) {
        auto held = weak.lock();
        return !held || held.get() == listener;
    });
}

bool FakeApp::postMainWindowCommand(uint32_t commandId) {
    std::lock_guard lock(mutex_);
    // No command is recorded when the window is absent; mainWindow_ starts as true.
    if (!mainWindow_)
        return false;
    commands_.push_back(commandId);
    return true;
}

bool FakeApp::hasMainWindow() {
    std::lock_guard lock(mutex_);
    return mainWindow_;
}

void FakeApp::editPackageConfig(const wstr& packageName) {
    std::lock_guard lock(mutex_);
    edits_.push_back(packageName);
}

// Deliberately records nothing, unlike forgetPackageIcon.
void FakeApp::forgetPackageIcons(uint32_t) {}

void FakeApp::forgetPackageIcon(uint64_t iconHandle) {
    std::lock_guard lock(mutex_);
    forgottenIcons_.push_back(iconHandle);
}

std::vector<uint64_t> FakeApp::forgottenIcons() {
    std::lock_guard lock(mutex_);
    return forgottenIcons_;
}

std::set<uint64_t> FakeApp::knownIds() {
    // The manager is copied under mutex_ and then called with mutex_ released; with no manager the
    // set is empty.
    std::shared_ptr<PackageManager> manager = packageManager();
    return manager ? manager->knownIds() : std::set<uint64_t>();
}

std::optional<wstr> FakeApp::pluginFullName(uint64_t pluginId) {
    std::shared_ptr<PackageManager> manager = packageManager();
    bool found = false;
    // The found flag separates an unknown plugin (nullopt) from one whose name is empty.
    wstr name = manager ? manager->pluginFullName(pluginId, &found) : wstr();
    return found ? std::optional<wstr>(name) : std::nullopt;
}

std::optional<uint64_t> FakeApp::pendingCatalogMessages() {
    std::shared_ptr<PackageManager> manager = packageManager();
    if (!manager)
        return std::nullopt;
    PackageManager::TaskCounts counts = manager->getTaskCounts();
    // Counts queued and in-flight catalog tasks together: 2 pending and 1 running give 3.
    return counts.pendingCatalog + counts.runningCatalog;
}

// The manager replaced may go with it: it is released after the lock.
void FakeApp::setManager(std::shared_ptr<PackageManager> manager) {
    std::lock_guard lock(mutex_);
    manager_.swap(manager);
}

void FakeApp::setIgnored(std::set<wstr> lowerNames) {
    std::lock_guard lock(mutex_);
    ignored_ = std::move(lowerNames);
}

void FakeApp::setVariable(const wstr& name, const wstr& value) {
    std::lock_guard lock(mutex_);
    variables_[name] = value;
}

void FakeApp::setMainWindow(bool exists) {
    std::lock_guard lock(mutex_);
    mainWindow_ = exists;
}

std::vector<std::pair<uint32_t, uint32_t>> FakeApp::takeTimers() {
    std::lock_guard lock(mutex_);
    // Drains the list, so each timer is reported to one caller only.
    return std::exchange(timers_, {});
}

std::vector<uint32_t> FakeApp::commands() {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<wstr> FakeApp::edits() {
    std::lock_guard lock(mutex_);
    return edits_;
}

std::size_t FakeApp::listenerCount() {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

std::filesystem::path FakeApp::writePackageFile(const std::string& package, const std::string& file,
                                                const std::string& content) const {
    return root_.write("live/" + package + "/" + file, content);
}

std::filesystem::path FakeApp::writeUserFile(const std::string& file,
                                             const std::string& content) const {
    return root_.write("user/" + file, content);
}

// One FakeApp is installed as both hosts, so packages and the catalog see the same state.
AppScope::AppScope() : app_(std::make_shared<FakeApp>()) {
    PackageHost::setInstance(app_);
    CatalogHost::setInstance(app_);
}

AppScope::~AppScope() {
    // The manager is stopped while both hosts are still installed, and only then are the hosts
    // cleared.
    if (std::shared_ptr<PackageManager> manager = app_->packageManager())
        manager->stop();
    app_->setManager(nullptr);
    PackageHost::setInstance(nullptr);
    CatalogHost::setInstance(nullptr);
}

// --- TestPlugin ---------------------------------------------------------------

bool TestPlugin::dispatchEvent(const PluginMsg& msg) {
    // The caller state is 0 when no host or manager is installed; the scheduling policy is that of
    // the thread delivering the message.
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    std::shared_ptr<PackageManager> manager = host ? host->packageManager() : nullptr;
    Record record{msg.kind(),
                  msg.sequence(),
                  msg.text(),
                  msg.flags(),
                  manager ? manager->callerState() : 0,
                  sched_getscheduler(0)};
    // The hook is copied under the lock and called after releasing it, so a hook can call setHook
    // or records on this plugin without deadlocking on the non-recursive mutex.
    Hook hook;
    {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
        hook = hook_;
    }
    if (hook)
        hook(*this, msg);
    // The answer is read after the hook runs, so the hook can change it with setCarriesOut; it
    // defaults to true.
    return carriesOut_;
}

void TestPlugin::setHook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<TestPlugin::Record> TestPlugin::records() {
    std::lock_guard lock(mutex_);
    return records_;
}

// --- TestPackage ---

PackageSpec plugins(std::vector<wstr> classes, std::function<void()> onLoad) {
    PackageSpec fixture;
    fixture.classes = std::move(classes);
    fixture.onLoad = std::move(onLoad);
    return fixture;
}

PackageSpec failing(const wstr& packageName) {
    // The Finder class is never instantiated, since load returns false before any plugins are
    // made.
    PackageSpec fixture = plugins({L"Finder"});
    fixture.packageName = packageName;
    fixture.failLoad = true;
    return fixture;
}

TestPackage::TestPackage(const wstr& name, uint64_t revision, const wstr& folder,
                         PackageSpec fixture)
    : Package(name, revision), dir_(folder.empty() ? nullptr : VDir::create(folder)),
      spec_(std::move(fixture)) {}

TestPackage::~TestPackage() {
    if (spec_.onRelease)
        spec_.onRelease();
}

wstr TestPackage::findResource(const wstr& name, bool caseSensitive) {
    std::lock_guard lock(dirMutex_);
    return dir_ ? dir_->findFile(name, caseSensitive) : wstr();
}

wstr TestPackage::findResource(const wstr& name) {
    std::lock_guard lock(dirMutex_);
    return dir_ ? dir_->findFile(name) : wstr();
}

std::vector<wstr> TestPackage::findResources(const wstr& pattern, bool recursive,
                                             bool caseSensitive) {
    std::lock_guard lock(dirMutex_);
    return dir_ ? dir_->listFiles(pattern, recursive, caseSensitive) : std::vector<wstr>();
}

std::vector<wstr> TestPackage::findResources(const wstr& pattern, bool recursive) {
    std::lock_guard lock(dirMutex_);
    return dir_ ? dir_->listFiles(pattern, recursive) : std::vector<wstr>();
}

std::vector<VDir::EntryInfo> TestPackage::resourceInfo(const wstr& name, bool existingOnly) {
    std::lock_guard lock(dirMutex_);
    if (!dir_)
        return {};
    VDir::EntryInfo info = dir_->stat(name);
    if (existingOnly && !info.exists)
        return {};
    return {info};
}

// The layer argument is ignored; reads always go through the single VDir.
VDir::ReadResult TestPackage::readResource(const wstr& name, uint64_t limit, int) {
    std::lock_guard lock(dirMutex_);
    return dir_ ? dir_->readFile(name, limit) : VDir::ReadResult();
}

bool TestPackage::load() {
    // onLoad runs even for a failing package, before the failure is reported.
    if (spec_.onLoad)
        spec_.onLoad();
    if (spec_.failLoad)
        return false;
    for (const wstr& className : spec_.classes) {
        // Each plugin is named "<package>.<class>" and carries the package's revision.
        auto plugin = std::make_shared<TestPlugin>(name() + L"." + className);
        plugin->setRevision(revision());
        addPlugin(plugin);
    }
    return true;
}

std::shared_ptr<TestPlugin> TestPackage::plugin(const wstr& className) const {
    wstr packageName;
    // Rebuilds the full name and parses it into an id so that it is compared the same way the
    // manager identifies plugins; the result is null when no plugin matches or it is not a
    // TestPlugin.
    const uint64_t id = Plugin::parseFullName(name() + L"." + className, packageName);
    for (const auto& plugin : plugins()) {
        if (plugin->id() == id)
            return std::dynamic_pointer_cast<TestPlugin>(plugin);
    }
    return nullptr;
}

// --- FakePool -----------------------------------------------------------------

bool FakePool::push(std::shared_ptr<ThreadPool::Task> task) {
    auto msg = std::dynamic_pointer_cast<PluginMsg>(task);
    // Tasks that are not plugin messages are refused with false.
    if (!msg)
        return false;
    std::lock_guard lock(mutex_);
    // Reports success without keeping the task, so it is released as soon as the caller drops its
    // reference.
    if (discard_)
        return true;
    tasks_.push_back(std::move(msg));
    changed_.notify_all();
    return true;
}

void FakePool::setDiscard(bool discard) {
    std::lock_guard lock(mutex_);
    discard_ = discard;
}

void FakePool::stop() {
    std::lock_guard lock(mutex_);
    // Only clears the queue; no waiter is woken, so a pending take runs until it times out.
    tasks_.clear();
}

std::shared_ptr<PluginMsg> FakePool::take(const std::function<bool(const PluginMsg&)>& match) {
    std::unique_lock lock(mutex_);
    std::shared_ptr<PluginMsg> found;
    // The predicate runs on entry and after every wake, and removes only the first match; on
    // timeout found stays null.
    changed_.wait_for(lock, waitLimit, [&] {
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
            if (match(**it)) {
                found = *it;
                tasks_.erase(it);
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<std::shared_ptr<PluginMsg>> FakePool::pushed() {
    std::lock_guard lock(mutex_);
    return tasks_;
}

// --- ManagerHarness -----------------------------------------------------------

ManagerHarness::ManagerHarness(const AppScope& app, const Tweak& tweak) : app_(app) {
    PackageManager::Options options;
    // The factory captures this, so the harness must outlive the manager; the destructor stops the
    // manager first.
    options.packageFactory = [this](const wstr& name, uint64_t revision,
                                    const std::vector<wstr>& places) {
        return make(name, revision, places);
    };
    // Every pool the manager asks for is this one FakePool.
    options.poolFactory = [pool = pool_] { return pool; };
    options.runningPollMs = 2;
    // The tweak runs after the defaults, so it can override them, the poll interval included.
    if (tweak)
        tweak(options);
    manager_ = std::make_shared<PackageManager>(std::move(options));
    manager_->setDispatchListener(dispatched_.handle());
    app->setManager(manager_);
}

ManagerHarness::~ManagerHarness() {
    manager_->stop();
    app_->setManager(nullptr);
}

void ManagerHarness::addPackage(const std::string& name, PackageSpec fixture) {
    // The folder is created before the spec is stored, and the spec is keyed by the lowercased
    // name.
    std::filesystem::create_directories(app_->root().path() / "live" / name);
    std::lock_guard lock(mutex_);
    specs_[wstr::lowerCopy(wstr::fromUtf8(name.c_str()))] = std::move(fixture);
}

void ManagerHarness::removePackageFolder(const std::string& name) {
    // The spec stays registered; only the folder goes.
    std::filesystem::remove_all(app_->root().path() / "live" / name);
}

void ManagerHarness::start() {
    manager_->start();
}

std::shared_ptr<Package> ManagerHarness::make(const wstr& name, uint64_t revision,
                                              const std::vector<wstr>& places) {
    std::lock_guard lock(mutex_);
    auto fixture = specs_.find(wstr::lowerCopy(name));
    // Unknown names and empty place lists make no package; otherwise the last place is the package
    // folder.
    if (fixture == specs_.end() || places.empty())
        return nullptr;
    const wstr& packageName =
        fixture->second.packageName.empty() ? name : fixture->second.packageName;
    auto package =
        std::make_shared<TestPackage>(packageName, revision, places.back(), fixture->second);
    // A package with onRelease is not kept here, so the manager holds the last reference and
    // onRelease fires when it lets go.
    if (!fixture->second.onRelease)
        made_[wstr::lowerCopy(name)] = package;
    return package;
}

std::shared_ptr<TestPackage> ManagerHarness::package(const wstr& name) const {
    std::lock_guard lock(mutex_);
    auto found = made_.find(wstr::lowerCopy(name));
    return found == made_.end() ? nullptr : found->second;
}

std::shared_ptr<TestPlugin> ManagerHarness::plugin(const wstr& package,
                                                   const wstr& className) const {
    std::shared_ptr<TestPackage> found = this->package(package);
    return found ? found->plugin(className) : nullptr;
}

std::shared_ptr<PluginMsg> ManagerHarness::take(const wstr& fullName, uint32_t kind) {
    wstr packageName;
    // Messages are matched by the parsed plugin id and the message kind.
    const uint64_t id = Plugin::parseFullName(fullName, packageName);
    return pool_->take(
        [id, kind](const PluginMsg& msg) { return msg.pluginId() == id && msg.kind() == kind; });
}

bool ManagerHarness::passes(int n) {
    // Resetting first means a pass that ended before the call is not counted; each pass gets its
    // own ten-second limit, and the first timeout returns false.
    dispatched_.reset();
    for (int i = 0; i < n; ++i) {
        if (dispatched_.wait(waitLimitMs) != Platform::WAIT_OBJECT_0)
            return false;
    }
    return true;
}

bool ManagerHarness::waitPass() {
    return dispatched_.wait(waitLimitMs) == Platform::WAIT_OBJECT_0;
}

// Every load is followed by a pass of the monitor.
bool ManagerHarness::waitLoaded(const wstr& name, uint64_t revision) {
    // The check is repeated after every pass and gives up at the first pass that does not come in
    // time.
    while (!manager_->findPackage(Package::idOf(name), revision)) {
        if (!waitPass())
            return false;
    }
    return true;
}

// --- Running tasks ------------------------------------------------------------

void runTask(std::shared_ptr<PluginMsg> task) {
    // The temporary is destroyed at once and its destructor joins, so runTask returns only after
    // the task has finished.
    RunningTask running(std::move(task));
}

RunningTask::RunningTask(std::shared_ptr<PluginMsg> task)
    : thread_([task = std::move(task)]() mutable {
          task->run();
          // The task is released on its own thread, before that thread ends.
          task.reset();
      }) {}

RunningTask::~RunningTask() {
    join();
}

void RunningTask::join() {
    // The joinable check lets join be called explicitly and again from the destructor.
    if (thread_.joinable())
        thread_.join();
}

void signalAtThreadEnd(Event::Handle event) {
    // One object per thread gathers every event registered on it and sets them all when
    // thread-local storage is destroyed at thread exit.
    struct AtEnd {
        std::vector<Event::Handle> events;
        ~AtEnd() {
            for (const Event::Handle& event : events)
                event->set();
        }
    };
    thread_local AtEnd atEnd;
    atEnd.events.push_back(std::move(event));
}

void Gate::wait() {
    // Arrival is signalled before blocking; the wait result is ignored, so after ten seconds the
    // hook goes on even if the gate never opened.
    arrived_.set();
    open_.wait(waitLimitMs);
}

bool Gate::waitArrived() {
    return arrived_.wait(waitLimitMs) == Platform::WAIT_OBJECT_0;
}

void Gate::open() {
    open_.set();
}

} // namespace qvtest
