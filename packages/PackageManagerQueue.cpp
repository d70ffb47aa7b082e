/*
 * Queues package tasks and plugin messages, keeps them sorted by due time, and runs the monitor
 * thread that hands due tasks to the thread pool. Callers queue through queueTask, sendMessage or
 * broadcastMessage, and each successful queue wakes the monitor. On each round the monitor applies
 * noted package changes, dispatches the due tasks that no running task blocks, reports stuck
 * tasks, and switches the host's busy or idle timer. mutex_ guards pending_ and running_, and
 * changesMutex_ guards the noted changes. running_ holds weak pointers, so a finished task's entry
 * expires once the pool releases the task.
 */
#include "packages/PackageManager.h"

#include "core/Logger.h"
#include "packages/PackageHost.h"
#include "platform/Error.h"

#include <algorithm>
#include <utility>

// --- Queueing ---------------------------------------------------------------

bool PackageManager::queueTask(const PackageTaskPtr& task, const PluginPtr& plugin) {
    if (!task || stopping_)
        return false;
    Mutex::Lock lock(mutex_);
    // The task must name a package revision that is still known. When a plugin is given, it must
    // belong to that same revision, so a message built before its package reloaded is dropped.
    PackagePtr package = findPackageLocked(task->packageId(), task->packageRevision());
    if (!package || (plugin && plugin->revision() != task->packageRevision()))
        return false;
    auto msg = std::dynamic_pointer_cast<PluginMsg>(task);
    // A catalog message is refused while a live catalog of the same plugin and revision is still
    // running, since that one will deliver anyway.
    if (msg && msg->kind() == PluginMsg::kindCatalog && catalogRunning(*msg))
        return false;
    PackageTaskPtr queued = task;
    // When a pending task absorbs the new one, that pending task is taken out and reinserted below
    // at its sorted place, so no second copy is queued.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->merge(*task)) {
            queued = *it;
            pending_.erase(it);
            break;
        }
    }
    if (msg) {
        PluginPtr target = plugin ? plugin : package->findPlugin(msg->pluginId());
        if (!target)
            return false;
        // The queued message, merged or new, gets a fresh number from its plugin's nextSequence,
        // which also makes that kind current again.
        static_cast<PluginMsg&>(*queued).setSequence(target->nextSequence(msg->kind()));
    }
    insertPending(queued);
    // Waking the monitor makes it recompute its wait, since the new task may be due sooner than
    // the one it waited for.
    wake_.set();
    return true;
}

// A "catalog" of the same plugin and revision that runs and will still
// deliver; a cancelled one, or one of an earlier load, delivers nothing.
bool PackageManager::catalogRunning(const PluginMsg& msg) const {
    for (const std::weak_ptr<PackageTask>& weak : running_) {
        auto running = std::dynamic_pointer_cast<PluginMsg>(weak.lock());
        if (running && running->kind() == PluginMsg::kindCatalog &&
            running->pluginId() == msg.pluginId() &&
            running->packageRevision() == msg.packageRevision() && !running->isCancelled() &&
            running->runEnd() == 0)
            return true;
    }
    return false;
}

// By due time; among equal due times by queued time; else last. Tasks due at
// once (both times 0) thus keep their order, ahead of delayed ones.
void PackageManager::insertPending(const PackageTaskPtr& task) {
    // Example: with pending due times 100, 300 and 500, a new task due at 300 goes after the
    // existing 300 one and before the 500 one.
    auto later = std::find_if(pending_.begin(), pending_.end(), [&](const PackageTaskPtr& other) {
        return PackageTask::isEarlier(task->dueTime(), other->dueTime());
    });
    if (later == pending_.end())
        later = std::find_if(pending_.begin(), pending_.end(), [&](const PackageTaskPtr& other) {
            return PackageTask::isEarlier(task->queuedTime(), other->queuedTime());
        });
    pending_.insert(later, task);
}

// The packages are snapshotted under mutex_, and each one posts after the lock is released.
void PackageManager::broadcastMessage(uint32_t kind, const PluginMsg::Data& data) {
    std::vector<PackagePtr> packages;
    {
        Mutex::Lock lock(mutex_);
        for (const auto& [id, package] : packages_)
            packages.push_back(package);
    }
    for (const PackagePtr& package : packages)
        package->postMessage(kind, data);
}

PluginMsg::Handover PackageManager::sendMessage(uint64_t pluginId, uint32_t kind,
                                                const PluginMsg::Data& data) {
    using Handover = PluginMsg::Handover;
    // The package id is the high 32 bits of the plugin id, as Plugin::packageId takes it. A plugin
    // with a refused name has id 0 or an empty name and is never sent to.
    PackagePtr package = findPackage(static_cast<uint32_t>(pluginId >> 32), 0);
    PluginPtr plugin = package ? package->findPlugin(pluginId) : nullptr;
    if (!plugin || plugin->id() == 0 || plugin->fullName().empty())
        return Handover::notSent;
    // When the plugin says it cannot run the item, the result is declined rather than notSent, and
    // no message is built.
    if (kind == PluginMsg::kindExecute && data.item && !plugin->canExecute(*data.item))
        return Handover::declined;
    std::shared_ptr<PluginMsg> msg = PluginMsg::create(package, plugin, kind, data);
    return msg && queueTask(msg, plugin) ? Handover::queued : Handover::notSent;
}

// Returns only how many pending messages of the kind were removed. Running ones of that kind are
// asked to cancel but are not counted.
std::size_t PackageManager::cancelMessages(uint32_t kind) {
    Mutex::Lock lock(mutex_);
    return dropTasks([kind](const PackageTask& task) {
        auto msg = dynamic_cast<const PluginMsg*>(&task);
        return msg && msg->kind() == kind;
    });
}

// The caller must hold mutex_. Running matches stay in running_ and are only cancelled, so
// catalogRunning stops counting them.
std::size_t PackageManager::dropTasks(const std::function<bool(const PackageTask&)>& matches) {
    const std::size_t removed =
        pending_.remove_if([&matches](const PackageTaskPtr& task) { return matches(*task); });
    for (const std::weak_ptr<PackageTask>& weak : running_) {
        PackageTaskPtr task = weak.lock();
        if (task && matches(*task))
            task->cancel();
    }
    return removed;
}

// --- Package changes ----------------------------------------------------------

// Under the changes lock: a full change wins over a configuration-only one.
bool PackageManager::noteChange(uint32_t packageId, const wstr& name, bool configOnly) {
    // Example: a config-only change followed by a full one for the same package leaves one full
    // entry and returns true both times. A full change followed by a config-only one returns false
    // the second time, as does any exact repeat.
    auto [entry, inserted] = changes_.try_emplace(packageId, Change{name, configOnly});
    if (inserted)
        return true;
    if (configOnly || !entry->second.configOnly)
        return false;
    entry->second.configOnly = false;
    return true;
}

void PackageManager::onPackagesChanged(const std::vector<DataFs::PackageChange>& changes) {
    bool changed = false;
    {
        Mutex::Lock lock(changesMutex_);
        // noteChange stays on the left of ||, so every change is noted even after one has returned
        // true.
        for (const DataFs::PackageChange& change : changes)
            changed =
                noteChange(Package::idOf(change.name), change.name, change.configOnly) || changed;
    }
    if (changed)
        wake_.set();
}

// Monitor thread, without the main lock: unloading, reloading and reading
// settings may enter the interpreter.
void PackageManager::applyPackageChanges() {
    std::map<uint32_t, Change> changes;
    {
        Mutex::Lock lock(changesMutex_);
        // Swapping takes every noted change at once and leaves changes_ empty, so changes noted
        // meanwhile wait for the next round.
        changes.swap(changes_);
    }
    if (changes.empty())
        return;
    std::vector<PackagePtr> settings;
    std::vector<uint32_t> unload;
    std::vector<wstr> reload;
    {
        Mutex::Lock lock(mutex_);
        // A loaded package with a config-only change only rereads its settings. A loaded package
        // with a full change is unloaded and then reloaded by name. A full change for a package
        // that is not loaded is only reloaded. A config-only change for a package that is not
        // loaded is dropped.
        for (const auto& [id, change] : changes) {
            auto found = packages_.find(id);
            if (found != packages_.end() && change.configOnly)
                settings.push_back(found->second);
            else if (found != packages_.end())
                unload.push_back(id);
            if (!change.configOnly)
                reload.push_back(change.name);
        }
    }
    for (uint32_t id : unload)
        unloadPackage(id);
    for (const PackagePtr& package : settings) {
        // The settings event goes only to a package that is still loaded, had loaded its settings
        // before, and whose loadSettings(true) returns true.
        if (!package->isUnloaded() && package->settingsLoaded() && package->loadSettings(true))
            package->postMessage(PluginMsg::kindEvents,
                                 PluginMsg::Data::eventFlags(PluginMsg::packageConfigChanged));
    }
    if (!reload.empty())
        reloadPackages(reload);
    // A round with settings changes only leaves the index and listeners alone.
    if (!unload.empty() || !reload.empty()) {
        rebuildIndex();
        notifyPackagesChanged();
    }
}

// --- The monitor --------------------------------------------------------------

void PackageManager::setDispatchListener(Event::Handle event) {
    Mutex::Lock lock(mutex_);
    dispatchListener_ = std::move(event);
}

// The thread keeps only a weak pointer and locks it anew at each step, so the manager can be
// destroyed while the thread waits. Stop is the first wait handle and wake the second, so
// WAIT_OBJECT_0 means stop and WAIT_OBJECT_0 + 1 means a wake.
void PackageManager::monitorThreadProc(const std::weak_ptr<PackageManager>& weak) {
    const Event::Handle stop = Thread::currentStopEvent();
    Event::Handle wake;
    if (std::shared_ptr<PackageManager> self = weak.lock()) {
        wake = self->wake_.handle();
        self->monitorStartUp();
    }
    bool busy = false;
    for (;;) {
        uint32_t waitMs = 0;
        if (std::shared_ptr<PackageManager> self = weak.lock())
            waitMs = self->waitTime();
        else
            break;
        const uint32_t result = Event::waitAny({stop, wake}, waitMs);
        if (result == Platform::WAIT_OBJECT_0)
            break;
        // Any other result, such as a failed wait, is logged with the wait time and the platform
        // error, and it ends the monitor.
        if (result != Platform::WAIT_OBJECT_0 + 1 && result != Platform::WAIT_TIMEOUT) {
            wstr message;
            logMessage(Logger::Error,
                       wstr::format(message,
                                    L"Packages monitor unexpectedly stopped (result {}; waitTime "
                                    L"{:#08x}; error {})",
                                    result, waitMs, Platform::lastError()));
            break;
        }
        std::shared_ptr<PackageManager> self = weak.lock();
        if (!self)
            break;
        self->dispatchTasks();
        self->reportStuckTasks();
        const bool nowBusy = self->getTaskCounts().running != 0;
        std::shared_ptr<PackageHost> host = PackageHost::instance();
        // The timer switches only when the busy state flips, busy meaning some task still runs
        // after dispatch.
        if (nowBusy != busy && host)
            host->setTimer(nowBusy ? timerBusy : timerIdle, 0);
        busy = nowBusy;
        self->signalDispatched();
    }
    // On any exit the manager stops listening for package changes, provided both it and the host
    // still exist.
    std::shared_ptr<PackageManager> self = weak.lock();
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    if (self && host)
        host->removePackagesListener(self.get());
}

// Loads every package, then listens to package changes; stops between
// packages once the manager is stopping.
void PackageManager::monitorStartUp() {
    loadInternalPackage();
    if (!stopping_)
        reloadPackages({});
    std::shared_ptr<PackageHost> host = PackageHost::instance();
    if (host && !stopping_)
        host->addPackagesListener(weak_from_this());
}

// Running tasks are looked at every poll interval: to notice the end of the
// last one, and one that gets stuck.
uint32_t PackageManager::waitTime() {
    Mutex::Lock lock(mutex_);
    // Example: when the first task is due in 5000 ms and runningPollMs is 250 while a task runs,
    // the monitor wakes after 250 ms and computes again.
    const uint32_t longest = running_.empty() ? options_.maxWaitMs : options_.runningPollMs;
    if (pending_.empty())
        return running_.empty() ? Platform::INFINITE : options_.runningPollMs;
    PackageTask& first = *pending_.front();
    const uint64_t now = PackageTask::now();
    if (!first.isDue() && PackageTask::isEarlier(now, first.dueTime()))
        return static_cast<uint32_t>(std::min<uint64_t>(first.dueTime() - now, longest));
    // The first task is due, so it is marked due, and a 1 ms wait makes the next round dispatch
    // it.
    first.setDue();
    return 1;
}

void PackageManager::reportStuckTasks() {
    std::vector<PackageTaskPtr> stuck;
    {
        Mutex::Lock lock(mutex_);
        const uint64_t now = PackageTask::now();
        for (const std::weak_ptr<PackageTask>& weak : running_) {
            PackageTaskPtr task = weak.lock();
            const uint64_t start = task ? task->runStart() : 0;
            // A task counts as stuck once it has started, has not ended, and began more than
            // stuckTaskMs ago. Only tasks whose markStuck returns true are collected, and they are
            // logged after mutex_ is released.
            if (start == 0 || task->runEnd() != 0 ||
                !PackageTask::isEarlier(start + options_.stuckTaskMs, now))
                continue;
            if (task->markStuck())
                stuck.push_back(task);
        }
    }
    for (const PackageTaskPtr& task : stuck) {
        wstr message;
        logMessage(Logger::Warning,
                   wstr::format(message,
                                L"{} has run for more than {} ms; the catalog cache no longer "
                                L"waits for this plugin",
                                wstr::fromUtf8(task->describe().c_str()), options_.stuckTaskMs));
    }
}

bool PackageManager::mustWait(const PackageTask& task) const {
    // The caller holds mutex_. A pending task waits while any live running task makes its
    // mustWaitFor true.
    return std::any_of(running_.begin(), running_.end(), [&task](const auto& weak) {
        PackageTaskPtr running = weak.lock();
        return running && task.mustWaitFor(*running);
    });
}

void PackageManager::dispatchTasks() {
    // The wake event is reset first, so a queue or change signalled during this round sets it
    // again and causes another round.
    wake_.reset();
    // Changes are applied before mutex_ is taken, since applying them takes mutex_ itself.
    applyPackageChanges();
    Mutex::Lock lock(mutex_);
    const uint64_t now = PackageTask::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        PackageTask& task = **it;
        if (!task.isDue() && !PackageTask::isEarlier(now, task.dueTime()))
            task.setDue();
        // Blocked or not-due tasks stay pending in order, and later tasks can still be dispatched
        // past them.
        if (!task.isDue() || mustWait(task) || !pool_) {
            ++it;
            continue;
        }
        // The task enters running_ before the pool gets it and leaves pending_ even when the pool
        // refuses. A refusal is logged only while the manager is not stopping.
        running_.push_back(*it);
        if (!pool_->push(*it) && !stopping_) {
            wstr message;
            logMessage(Logger::Warning,
                       wstr::format(message, L"The thread pool refused task \"{}\"",
                                    wstr::fromUtf8(task.describe().c_str())));
        }
        it = pending_.erase(it);
    }
    // Entries of released tasks are pruned once per round.
    running_.remove_if([](const std::weak_ptr<PackageTask>& weak) { return weak.expired(); });
}

void PackageManager::signalDispatched() {
    Mutex::Lock lock(mutex_);
    if (dispatchListener_)
        dispatchListener_->set();
}
