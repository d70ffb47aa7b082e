// Python's headers go before Qt's, whose "slots" macro they use as a name.
#include "python/GilLock.h"

#include "packages/PackageManager.h"

#include "core/Logger.h"
#include "packages/PackageHost.h"
#include "packages/PackageInternal.h"
#include "platform/Error.h"
#include "platform/ThreadId.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// The program's ThreadPool as the manager's pool.
class SystemPool : public PackageManager::Pool {
public:
    // A terminate hook is installed only when one is given; the pool is shared so it outlives this
    // wrapper's callers.
    SystemPool(const ThreadPool::Options& options,
               const std::function<void(uint32_t)>& terminateHook)
        : pool_(std::make_shared<ThreadPool>(options)) {
        if (terminateHook)
            pool_->setTerminateHook(terminateHook);
    }
    void start() override { pool_->start(); }
    bool push(std::shared_ptr<ThreadPool::Task> task) override {
        return pool_->push(std::move(task));
    }
    void stop() override { pool_->stop(); }

private:
    std::shared_ptr<ThreadPool> pool_;
};

void logInfo(const wstr& message) {
    logMessage(Logger::Info, message);
}

DataFs::IgnoredFilter ignoredFilter(const std::shared_ptr<PackageHost>& host) {
    // The closure holds its own reference to the host, so the filter stays usable for as long as
    // it is kept.
    return [host](const wstr& name) { return host->isPackageIgnored(name); };
}

} // namespace

PackageManager::PackageManager() : PackageManager(Options()) {}

PackageManager::PackageManager(Options options) : options_(std::move(options)) {}

PackageManager::~PackageManager() {
    // stop also runs here when start never ran, so each of its steps handles an empty manager and
    // a missing pool.
    stop();
}

// --- Life cycle -------------------------------------------------------------

void PackageManager::start() {
    // The monitor gets only a weak reference, so it does not keep the manager alive; start must
    // therefore be called on a manager owned by a shared_ptr, or bad_weak_ptr is thrown.
    const std::weak_ptr<PackageManager> weak = weak_from_this();
    if (weak.expired())
        throw std::bad_weak_ptr();
    stopping_ = false;
    std::shared_ptr<Pool> pool;
    {
        Mutex::Lock lock(mutex_);
        // The pool is built once, from the factory when one is given, and reused by a later start
        // after stop; it is started outside the lock.
        if (!pool_)
            pool_ = options_.poolFactory
                        ? options_.poolFactory()
                        : std::make_shared<SystemPool>(options_.pool, options_.terminateHook);
        pool = pool_;
    }
    pool->start();
    // A second start while the monitor still runs only restarts the pool.
    if (monitor_.running())
        return;
    Thread::launch(monitor_, [weak] { monitorThreadProc(weak); });
    monitorThreadId_ = monitor_.id();
}

void PackageManager::stop() {
    // Set first, so a reloadPackages loop running on another thread leaves before loading more
    // packages.
    stopping_ = true;
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    if (host)
        host->removePackagesListener(this);
    stopMonitor();
    if (host)
        host->removePackagesListener(this);
    std::shared_ptr<Pool> pool;
    {
        Mutex::Lock lock(mutex_);
        // Every queued task is dropped before unloading, so none starts running on a package that
        // is going away.
        dropTasks([](const PackageTask&) { return true; });
        pool = pool_;
    }
    // The internal package goes too, unlike a reload of all packages.
    unloadPackages(true);
    {
        Mutex::Lock lock(mutex_);
        index_.clear();
        knownIds_.clear();
    }
    // The pool stops only after the packages are unloaded, and its workers are then checked for
    // plugin code they are still running.
    if (pool)
        pool->stop();
    // The pool names a worker it leaves running by its id: the log tells
    // whose code keeps it (a worker's task is its until it ends). A worker
    // that waits for the Python lock, which another thread keeps, is not
    // its plugin's doing: those are counted, not named.
    // Read once: a holder that lets go meanwhile must not turn the
    // threads left in its plugin's code into waiters.
    const std::optional<uint32_t> lockHolder = GilLock::stuckHolder();
    std::size_t waiting = 0;
    for (const auto& [thread, owner] : pluginThreads(true)) {
        // With a stuck holder, only its thread is named; with holder 7 and threads 7, 9 and 12,
        // one line names thread 7 and one line counts 2 waiters. With no stuck holder, every
        // thread is named.
        if (lockHolder && thread != *lockHolder) {
            ++waiting;
            continue;
        }
        wstr message;
        logMessage(Logger::Warning,
                   wstr::format(message, L"Thread {} is left running in plugin code of {}", thread,
                                owner));
    }
    if (waiting > 0) {
        wstr message;
        logMessage(Logger::Warning,
                   wstr::format(message,
                                L"{} thread(s) of plugins are left running, waiting for the "
                                L"Python lock",
                                waiting));
    }
    Mutex::Lock lock(mutex_);
    pending_.clear();
    running_.clear();
    packages_.clear();
}

namespace {

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineIn(uint32_t ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

bool endsBy(const Event::Handle& exited, Deadline deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is rounded up to whole milliseconds and never negative: 1.2 ms left waits 2
    // ms, and a deadline already passed only polls.
    return exited->wait(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0))) ==
           Platform::WAIT_OBJECT_0;
}

// A thread that script code may keep busy, as stop waits for it.
struct StoppingThread {
    Event::Handle exited;
    uint32_t id = 0;
    wstr what; // for the log line
};

} // namespace

// The monitor and the package loaders whose threads still run may run script code:
// each gets the stop time, then is interrupted and gets a shorter time more;
// one still running then is left to end by itself (the interpreter is then
// not finalised under it).
void PackageManager::stopMonitor() {
    const uint32_t monitorId = monitorThreadId_;
    // One deadline serves the monitor and all loaders, so this first phase waits at most
    // monitorStopMs in all, not that much per thread.
    const Deadline deadline = deadlineIn(options_.monitorStopMs);
    std::vector<StoppingThread> threads;
    // The monitor cannot wait for itself, so stop called on the monitor thread skips this step. A
    // monitor that ends in time is not listed.
    if (monitorId != 0 && Platform::currentThreadId() != monitorId) {
        const Event::Handle exited = monitor_.exitEvent();
        Thread::stop(monitor_, 0, false);
        if (exited && !endsBy(exited, deadline))
            threads.push_back({exited, monitorId, L"Packages monitor"});
        monitorThreadId_ = 0;
    }
    {
        Mutex::Lock lock(loadersMutex_);
        for (const std::shared_ptr<Loader>& loader : loaders_) {
            // The last reference to the manager may go with a loader.
            if (loader->thread.id() == Platform::currentThreadId())
                continue;
            wstr what;
            threads.push_back({loader->thread.exitEvent(), loader->thread.id(),
                               wstr::format(what, L"Loading of package {}", loader->name)});
        }
        // The list is emptied either way; the threads left are tracked only in the local list from
        // here on.
        loaders_.clear();
    }
    std::erase_if(threads,
                  [deadline](const StoppingThread& t) { return endsBy(t.exited, deadline); });
    if (threads.empty())
        return;
    // Without a terminate hook there is no second chance: every thread still running after the
    // first deadline is logged as left running.
    if (options_.terminateHook) {
        for (const StoppingThread& thread : threads)
            options_.terminateHook(thread.id);
        // The hook is called for all threads before this shorter deadline starts, so it too is
        // shared.
        const Deadline interrupted = deadlineIn(options_.monitorInterruptedMs);
        std::erase_if(threads, [interrupted](const StoppingThread& t) {
            return endsBy(t.exited, interrupted);
        });
    }
    for (const StoppingThread& thread : threads) {
        wstr message;
        logMessage(Logger::Warning,
                   wstr::format(message, L"{} did not stop within {} ms; it is left running",
                                thread.what,
                                options_.monitorStopMs + options_.monitorInterruptedMs));
    }
}

// --- Loading ----------------------------------------------------------------

uint64_t PackageManager::nextRevision(uint32_t packageId) {
    // Revisions count per package id from 1; 0 is skipped on wrap-around, because findPackage
    // reads revision 0 as any revision.
    Mutex::Lock lock(mutex_);
    uint64_t& revision = revisions_[packageId];
    if (++revision == 0)
        ++revision;
    return revision;
}

bool PackageManager::insertAndLoad(const PackagePtr& package) {
    {
        Mutex::Lock lock(mutex_);
        // A package whose id is already in the map is not loaded and the call fails.
        if (!packages_.emplace(package->id(), package).second)
            return false;
    }
    if (package->load())
        return true;
    Mutex::Lock lock(mutex_);
    auto found = packages_.find(package->id());
    // On a failed load the entry is removed only if it is still this package, so an entry that has
    // since been replaced is left alone.
    if (found != packages_.end() && found->second == package)
        packages_.erase(found);
    return false;
}

void PackageManager::startPackages(const std::vector<PackagePtr>& packages) {
    // Each package gets a start message and then a catalog message; the index is rebuilt and
    // listeners told once for the whole batch.
    for (const PackagePtr& package : packages) {
        package->postMessage(PluginMsg::kindStart, PluginMsg::Data::none());
        package->postMessage(PluginMsg::kindCatalog, PluginMsg::Data::none());
    }
    rebuildIndex();
    notifyPackagesChanged();
}

void PackageManager::loadInternalPackage() {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    const wstr& name = PackageInternal::packageName();
    // Nothing happens without a host, when the internal package is loaded already, or when it is
    // ignored.
    if (!host || findPackage(Package::idOf(name), 0) || host->isPackageIgnored(name))
        return;
    auto package = std::make_shared<PackageInternal>(nextRevision(Package::idOf(name)));
    if (insertAndLoad(package))
        startPackages({package});
}

// Without names every external package goes first; a named package found
// nowhere is reported (its unloading is the caller's).
DataFs::PackageMap PackageManager::packagesToLoad(const std::vector<wstr>& names,
                                                  const std::shared_ptr<PackageHost>& host) {
    const DataFs::Folders folders = host->folders();
    const DataFs::IgnoredFilter isIgnored = ignoredFilter(host);
    if (names.empty()) {
        // A full reload unloads the loaded external packages, keeping the internal one, before
        // scanning the folders.
        unloadPackages(false);
        return DataFs::scanPackages(folders, wstr(), isIgnored);
    }
    DataFs::PackageMap found;
    for (const wstr& name : names) {
        if (isIgnored(name))
            continue;
        auto [foundName, places] = DataFs::findPackage(folders, name, isIgnored);
        wstr message;
        // A named package found in no folder is only logged; it is not added to the map.
        if (places.empty())
            logInfo(wstr::format(message, L"Unloaded package: {}", name));
        else
            found[foundName] = std::move(places);
    }
    return found;
}

void PackageManager::reloadPackages(const std::vector<wstr>& names) {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    if (!host)
        return;
    std::vector<PackagePtr> loaded;
    for (const auto& [name, places] : packagesToLoad(names, host)) {
        // A stop ends the loop at once, and startPackages below is not reached.
        if (stopping_)
            return;
        const uint32_t id = Package::idOf(name);
        // The old revision is unloaded before the new one is created, even when no package can be
        // created to replace it.
        unloadPackage(id);
        PackagePtr package = options_.packageFactory
                                 ? options_.packageFactory(name, nextRevision(id), places)
                                 : nullptr;
        // A load that is still running when loadInTime gives up is not listed here; runLoader
        // starts that package itself when it finishes.
        if (package && loadInTime(package))
            loaded.push_back(package);
    }
    startPackages(loaded);
}

// A package whose scripts block (a module that sleeps or loops at import)
// must not hold back the packages after it.
bool PackageManager::loadInTime(const PackagePtr& package) {
    auto loader = std::make_shared<Loader>();
    loader->name = package->name();
    // The loader thread holds the package and the loader; the manager is held weakly, as for the
    // monitor.
    Thread::launch(loader->thread, [weak = weak_from_this(), package, loader] {
        runLoader(weak, package, loader);
    });
    trackLoader(loader);
    std::vector<Event::Handle> wakes{loader->done.handle()};
    // Waiting also ends when the calling thread is asked to stop, so a stop is not held up by a
    // slow load.
    if (const Event::Handle& stop = Thread::currentStopEvent())
        wakes.push_back(stop);
    Event::waitAny(wakes, options_.loadWaitMs);
    // finished and late are read and written under the loader's mutex, so exactly one side starts
    // the package: this call returns true when the load has finished, and otherwise sets late
    // before the loader looks at it.
    Mutex::Lock lock(loader->mutex);
    if (loader->finished)
        return loader->loaded;
    loader->late = true;
    wstr message;
    logInfo(wstr::format(
        message, L"Package {} is still loading after {} ms; the other packages load meanwhile",
        loader->name, options_.loadWaitMs));
    return false;
}

// A loader that has reported its result still runs: it may start its plugins
// and it drops its reference to the package, which can be the last one. Stop
// waits for it until its thread has ended.
void PackageManager::trackLoader(const std::shared_ptr<Loader>& loader) {
    Mutex::Lock lock(loadersMutex_);
    // Loaders whose thread has ended, or which have no exit event, are pruned on each new load, so
    // the list holds only live threads.
    std::erase_if(loaders_, [](const std::shared_ptr<Loader>& other) {
        const Event::Handle exited = other->thread.exitEvent();
        return !exited || exited->wait(0) == Platform::WAIT_OBJECT_0;
    });
    loaders_.push_back(loader);
}

// A load the monitor went on without starts its plugins itself.
void PackageManager::runLoader(const std::weak_ptr<PackageManager>& weak, const PackagePtr& package,
                               const std::shared_ptr<Loader>& loader) {
    std::shared_ptr<PackageManager> self = weak.lock();
    // If the manager is already gone, the load counts as failed and nothing is inserted.
    const bool loaded = self && self->insertAndLoad(package);
    bool late = false;
    {
        Mutex::Lock lock(loader->mutex);
        loader->finished = true;
        loader->loaded = loaded;
        late = loader->late;
    }
    // done is set after the result is stored, so loadInTime never wakes to an unfinished result it
    // has not yet marked late.
    loader->done.set();
    // self is not null here, since loaded is true only when the lock succeeded.
    if (late && loaded && !self->stopping_)
        self->startPackages({package});
}

bool PackageManager::unloadPackage(uint32_t packageId) {
    PackagePtr package;
    {
        Mutex::Lock lock(mutex_);
        auto found = packages_.find(packageId);
        // An id that is not loaded returns false and wakes nobody.
        if (found == packages_.end())
            return false;
        package = found->second;
        package->markUnloaded();
        // The package is marked unloaded and its queued tasks dropped under the lock, so
        // callerState sees a running task of it as one to terminate.
        dropTasks([packageId](const PackageTask& task) { return task.packageId() == packageId; });
        packages_.erase(found);
    }
    package->unloadPlugins();
    if (std::shared_ptr<PackageHost> host = PackageHost::instance())
        host->forgetPackageIcons(packageId);
    wake_.set();
    return true;
}

void PackageManager::unloadPackages(bool includeInternal) {
    const uint32_t internalId = Package::idOf(PackageInternal::packageName());
    std::vector<uint32_t> ids;
    {
        Mutex::Lock lock(mutex_);
        // Ids are collected under the lock and unloaded one by one after it is released, because
        // unloadPackage takes the lock itself.
        for (const auto& [id, package] : packages_) {
            if (includeInternal || id != internalId)
                ids.push_back(id);
        }
    }
    bool any = false;
    for (uint32_t id : ids)
        any = unloadPackage(id) || any;
    if (any)
        notifyPackagesChanged();
}

void PackageManager::applyConfig() {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    if (!host)
        return;
    std::vector<std::pair<uint32_t, wstr>> noted;
    // Loaded packages now ignored, and found packages not yet loaded, are both noted as changes
    // for the monitor rather than handled here; only the internal package is loaded at once.
    for (const auto& [id, name] : loadedNames()) {
        if (!host->isPackageIgnored(name))
            continue;
        wstr message;
        logInfo(wstr::format(message, L"Unloading ignored package: {}", name));
        noted.emplace_back(id, name);
    }
    loadInternalPackage();
    for (const auto& [name, places] :
         DataFs::scanPackages(host->folders(), wstr(), ignoredFilter(host))) {
        const uint32_t id = Package::idOf(name);
        if (!findPackage(id, 0))
            noted.emplace_back(id, name);
    }
    bool changed = false;
    {
        Mutex::Lock lock(changesMutex_);
        for (const auto& [id, name] : noted)
            changed = noteChange(id, name, false) || changed;
    }
    if (changed)
        wake_.set();
}

std::vector<std::pair<uint32_t, wstr>> PackageManager::loadedNames() const {
    Mutex::Lock lock(mutex_);
    std::vector<std::pair<uint32_t, wstr>> names;
    for (const auto& [id, package] : packages_)
        names.emplace_back(id, package->name());
    return names;
}

// --- Settings ---------------------------------------------------------------

void PackageManager::invalidatePackageSettings() {
    Mutex::Lock lock(mutex_);
    for (const auto& [id, package] : packages_)
        package->invalidateSettings();
}

// The settings are read without the main lock: reading enters the
// interpreter.
void PackageManager::reloadPackageSettings(uint32_t flags) {
    std::vector<PackagePtr> packages;
    {
        Mutex::Lock lock(mutex_);
        for (const auto& [id, package] : packages_)
            packages.push_back(package);
    }
    for (const PackagePtr& package : packages) {
        // Only settings that were loaded before are read again. A change adds packageConfigChanged
        // to the flags; without one, a message goes out only when there are flags to pass on.
        const bool changed = package->settingsLoaded() && package->loadSettings(true);
        if (changed)
            package->postMessage(
                PluginMsg::kindEvents,
                PluginMsg::Data::eventFlags(flags | PluginMsg::packageConfigChanged));
        else if (flags != 0)
            package->postMessage(PluginMsg::kindEvents, PluginMsg::Data::eventFlags(flags));
    }
}

// --- Lookups ----------------------------------------------------------------

PackagePtr PackageManager::findPackageLocked(uint32_t packageId, uint64_t revision) const {
    auto found = packages_.find(packageId);
    // A package marked unloaded counts as absent, and revision 0 matches any revision.
    if (found == packages_.end() || found->second->isUnloaded())
        return nullptr;
    if (revision != 0 && found->second->revision() != revision)
        return nullptr;
    return found->second;
}

PackagePtr PackageManager::findPackage(uint32_t packageId, uint64_t revision) const {
    Mutex::Lock lock(mutex_);
    return findPackageLocked(packageId, revision);
}

wstr PackageManager::packageName(uint32_t packageId) const {
    Mutex::Lock lock(mutex_);
    auto found = packages_.find(packageId);
    // An unknown id gives its formatted id instead of a name.
    return found == packages_.end() ? formatPluginId(packageId) : found->second->name();
}

wstr PackageManager::packageNameOf(uint32_t packageId) {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    std::shared_ptr<PackageManager> manager = host ? host->packageManager() : nullptr;
    return manager ? manager->packageName(packageId) : formatPluginId(packageId);
}

PluginPtr PackageManager::findPlugin(uint64_t pluginId) const {
    // The high 32 bits of a plugin id are its package's id, so 0x0000000500000003 is looked up in
    // package 5.
    PackagePtr package = findPackage(static_cast<uint32_t>(pluginId >> 32), 0);
    return package ? package->findPlugin(pluginId) : nullptr;
}

wstr PackageManager::pluginFullName(uint64_t pluginId, bool* found) const {
    PluginPtr plugin = findPlugin(pluginId);
    // found is optional and, when given, tells whether the plugin was found rather than a
    // formatted id given in its place.
    if (found)
        *found = plugin != nullptr;
    return plugin ? plugin->fullName() : formatFullId(pluginId);
}

wstr PackageManager::pluginFullNameOf(uint64_t pluginId) {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    std::shared_ptr<PackageManager> manager = host ? host->packageManager() : nullptr;
    return manager ? manager->pluginFullName(pluginId) : formatFullId(pluginId);
}

bool PackageManager::hasPackage(const wstr& packageName) {
    return findPackage(Package::idOf(packageName), 0) != nullptr;
}

bool PackageManager::readResource(const wstr& packageName, const wstr& path, uint64_t limit,
                                  std::vector<uint8_t>& out) {
    PackagePtr package = findPackage(Package::idOf(packageName), 0);
    if (!package)
        return false;
    // Layer -1 searches every layer, newest first; out is changed only on a read whose status is
    // Done.
    VDir::ReadResult read = package->readResource(path, limit, -1);
    if (read.status != VDir::ReadResult::Done)
        return false;
    out = std::move(read.bytes);
    return true;
}

wstr PackageManager::localPackagesFolder() {
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    return host ? host->folders().localPackages : wstr();
}

std::set<uint64_t> PackageManager::knownIds() const {
    Mutex::Lock lock(mutex_);
    return knownIds_;
}

void PackageManager::rebuildIndex() {
    Mutex::Lock lock(mutex_);
    index_.clear();
    knownIds_.clear();
    // knownIds_ holds package ids and plugin ids in the one set.
    for (const auto& [id, package] : packages_) {
        index_.push_back({id, package->name()});
        knownIds_.insert(id);
        for (const PluginPtr& plugin : package->plugins())
            knownIds_.insert(plugin->id());
    }
}

void PackageManager::notifyPackagesChanged() {
    // Listeners are told through the host's timer, due after 100 ms, not called from here.
    if (std::shared_ptr<PackageHost> host = PackageHost::instance())
        host->setTimer(timerPackagesChanged, 100);
}

// --- Threads of plugins -----------------------------------------------------

void PackageManager::registerRunningTask(const PackageTaskPtr& task) {
    // Tasks without a thread are not tracked. Entries whose task has ended are pruned on each
    // registration, and a thread's newest task replaces the one before.
    if (!task || task->threadId() == 0)
        return;
    Mutex::Lock lock(threadsMutex_);
    std::erase_if(runningByThread_, [](const auto& entry) { return entry.second.expired(); });
    runningByThread_[task->threadId()] = task;
}

void PackageManager::unregisterRunningTask(const PackageTask& task) {
    Mutex::Lock lock(threadsMutex_);
    auto found = runningByThread_.find(task.threadId());
    // The entry is removed only if it still points to this task, since a later task may already
    // have taken the thread.
    if (found != runningByThread_.end() && found->second.lock().get() == &task)
        runningByThread_.erase(found);
}

wstr PackageManager::registerPythonThread(uint32_t ownerThreadId) {
    if (ownerThreadId == 0)
        return {};
    const uint32_t self = Platform::currentThreadId();
    Mutex::Lock lock(threadsMutex_);
    // A thread that registers replaces any running task it was listed with.
    runningByThread_.erase(self);
    PackageTaskPtr owner;
    if (auto found = runningByThread_.find(ownerThreadId); found != runningByThread_.end()) {
        // The owner's running task is copied into a PluginThreadTask, so the new thread keeps its
        // owner after that message ends. An owner thread that is itself registered passes its
        // owner on, so threads started from Python threads chain back to the same plugin.
        if (PackageTaskPtr task = found->second.lock())
            owner = std::make_shared<PluginThreadTask>(*task);
    }
    if (auto found = registeredThreads_.find(ownerThreadId);
        !owner && found != registeredThreads_.end())
        owner = found->second;
    if (!owner)
        return {};
    registeredThreads_[self] = owner;
    // Unlocked before servedBy, which takes the main lock through findPackage.
    lock.unlock();
    return servedBy(*owner);
}

wstr PackageManager::servedBy(const PackageTask& task) const {
    if (PluginPtr plugin = task.plugin().lock())
        return plugin->fullName();
    PackagePtr package = findPackage(task.packageId(), 0);
    // With the plugin gone the package name is used, else the package id formatted with a zero
    // plugin part.
    return package ? package->name() : formatFullId(uint64_t(task.packageId()) << 32);
}

std::map<uint32_t, wstr> PackageManager::pluginThreads(bool workersOnly) const {
    std::vector<std::pair<uint32_t, PackageTaskPtr>> tasks;
    {
        // Tasks are copied under the threads lock and named after it is released. Registered
        // threads come later, so a thread in both lists is named after its registered owner.
        Mutex::Lock lock(threadsMutex_);
        for (const auto& [thread, task] : runningByThread_) {
            if (PackageTaskPtr running = task.lock())
                tasks.emplace_back(thread, running);
        }
        for (const auto& [thread, task] : registeredThreads_) {
            if (!workersOnly)
                tasks.emplace_back(thread, task);
        }
    }
    std::map<uint32_t, wstr> threads;
    for (const auto& [thread, task] : tasks)
        threads[thread] = servedBy(*task);
    return threads;
}

void PackageManager::unregisterPythonThread() {
    Mutex::Lock lock(threadsMutex_);
    registeredThreads_.erase(Platform::currentThreadId());
}

PackageTaskPtr PackageManager::findPythonThread() const {
    const uint32_t self = Platform::currentThreadId();
    Mutex::Lock lock(threadsMutex_);
    // A running task on this thread is looked at before the thread's registration.
    if (auto found = runningByThread_.find(self); found != runningByThread_.end()) {
        if (PackageTaskPtr task = found->second.lock())
            return task;
    }
    auto found = registeredThreads_.find(self);
    return found == registeredThreads_.end() ? nullptr : found->second;
}

// The task is looked up under the threads lock, which is released before the
// package's and the plugin's locks are taken. The main lock is never taken
// here: the catalog asks this under its own lock.
uint32_t PackageManager::callerState(PackageTaskPtr* task) const {
    const uint32_t self = Platform::currentThreadId();
    PackageTaskPtr found;
    bool registered = false;
    {
        Mutex::Lock lock(threadsMutex_);
        if (auto running = runningByThread_.find(self); running != runningByThread_.end())
            found = running->second.lock();
        if (auto thread = registeredThreads_.find(self);
            !found && thread != registeredThreads_.end()) {
            found = thread->second;
            registered = true;
        }
    }
    if (!found)
        return callerNoTask;
    // A caller that should terminate gets its task cancelled and is not handed the task; the
    // returned state is callerNoTask when the thread has neither.
    const uint32_t state = taskState(*found, registered);
    if (state == callerShouldTerminate)
        found->cancel();
    else if (task)
        *task = found;
    return state;
}

// A registered thread serves its plugin as long as the package is loaded;
// only a task's own thread runs the current message.
uint32_t PackageManager::taskState(PackageTask& task, bool registered) const {
    PackagePtr package = task.package().lock();
    PluginPtr plugin = task.plugin().lock();
    // An unloaded package or an obsolete plugin ends every thread serving it, registered ones
    // included.
    if (!package || package->isUnloaded() || (plugin && plugin->isObsolete()))
        return callerShouldTerminate;
    if (registered)
        return callerThread;
    if (task.isCancelled())
        return callerShouldTerminate;
    auto msg = dynamic_cast<const PluginMsg*>(&task);
    if (!msg)
        return callerCurrent;
    // For a message task, only the plugin's current message of its kind and sequence keeps
    // running; an older one is told to terminate.
    if (!plugin || !plugin->isCurrent(msg->kind(), msg->sequence()))
        return callerShouldTerminate;
    return callerCurrent;
}

PackagePtr PackageManager::callerPackage(const wstr& name) const {
    // A thread serving a plugin is answered with that task's package whatever name is given; the
    // name is used only by other threads.
    if (PackageTaskPtr task = findPythonThread())
        return task->package().lock();
    return findPackage(Package::idOf(name), 0);
}
