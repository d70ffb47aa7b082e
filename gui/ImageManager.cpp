/*
 * Answers icon requests for catalog items from caches and resolves the misses on a thread of its
 * own. requestIcon and drawItemIcon look up the caches under mutex_; on a miss they queue a
 * QueuedItem and set queueEvent_. threadProc wakes on that event and drains the queue through
 * processQueue and processOne, which fill itemIcons_, urlIcons_, folderIcons_ or the failure sets.
 * Once a burst of results has gone quiet, it arms timerIcons so that windows ask again. reset,
 * onConfigChanged and the forget methods drop cached entries and arm the same timer; the thread
 * holds only a weak pointer, so the manager can be destroyed while it runs.
 */
#include "gui/ImageManager.h"

#include "catalog/CatalogItem.h"
#include "core/Logger.h"
#include "core/TextLocale.h"
#include "platform/Error.h"

#include <QPainter>

#include <algorithm>
#include <wctype.h>

namespace {

// Polls with a zero timeout; a null handle counts as not signalled.
bool isSignalled(const Event::Handle& event) {
    return event && Event::waitAny({event}, 0) == Platform::WAIT_OBJECT_0;
}

// The package id is the upper 32 bits of a package icon id: 0x0000000500000002 gives 5.
uint32_t packageIdOf(uint64_t id) {
    return static_cast<uint32_t>(id >> 32);
}

} // namespace

uint32_t ImageManager::Host::wait(std::span<const Event::Handle> handles, uint32_t timeoutMs) {
    return Event::waitAny(handles, timeoutMs);
}

std::shared_ptr<ImageManager> ImageManager::create(std::shared_ptr<Host> host) {
    // The constructor is private, so new is used instead of make_shared. The thread gets a weak
    // pointer, the host and its own copy of the queue event handle, so it never keeps the manager
    // alive yet can still wait on the event.
    std::shared_ptr<ImageManager> manager(new ImageManager(host));
    Thread::launch(manager->thread_, [weak = std::weak_ptr<ImageManager>(manager), host,
                                      queueEvent = manager->queueEvent_.handle()] {
        threadProc(weak, host, queueEvent);
    });
    return manager;
}

ImageManager::ImageManager(std::shared_ptr<Host> host) : host_(std::move(host)) {
    initSystemImageLists();
}

ImageManager::~ImageManager() {
    stop(destroyStopMs);
}

void ImageManager::stop(uint32_t timeoutMs) {
    // Runs only while the thread is running, so an owner's stop followed by the destructor's stop
    // does nothing the second time.
    if (thread_.running())
        Thread::stop(thread_, timeoutMs, true);
}

bool ImageManager::QueuedItem::sameRequest(const QueuedItem& other) const {
    // Requests whose item is gone never match, and sizes must agree. The same object matches at
    // once; otherwise url items match by normalized key and others by id, so two objects for one
    // target are queued once.
    const auto a = item.lock();
    const auto b = other.item.lock();
    if (!a || !b || size != other.size)
        return false;
    if (a == b)
        return true;
    if (a->category() != b->category())
        return false;
    return a->category() == CatalogItem::url ? key == other.key : a->id() == b->id();
}

ImageManager::Status ImageManager::requestIcon(const std::shared_ptr<CatalogItem>& item,
                                               int32_t size, bool atFront, Gui::Bitmap* image) {
    // Reset first, so any answer but have leaves the caller an empty bitmap.
    if (image)
        image->reset();
    IconPtr icon;
    Status status;
    {
        Mutex::Lock lock(mutex_);
        wstr key;
        status = lookup(item, size, icon, key);
        if (status == queued) {
            QueuedItem request{item, size, std::move(key)};
            // A linear scan; a duplicate keeps its place, so atFront does not move a request that
            // is already queued.
            const bool known = std::any_of(queue_.begin(), queue_.end(), [&](const auto& other) {
                return other.sameRequest(request);
            });
            if (!known) {
                if (atFront)
                    queue_.push_front(std::move(request));
                else
                    queue_.push_back(std::move(request));
                // Set only for a new request; the images thread resets it under the lock when it
                // finds the queue empty.
                queueEvent_.set();
            }
        }
    }
    if (status != have || !image)
        return status;
    // Outside the lock: a package icon may read its files.
    *image = imageOf(*icon);
    return *image ? have : none;
}

// have with the icon, none, or queued when it must be resolved. Under the lock.
ImageManager::Status ImageManager::lookup(const std::shared_ptr<CatalogItem>& item, int32_t size,
                                          IconPtr& icon, wstr& key) {
    // For url items the key is filled even when the answer is queued, so the queued request
    // carries it; known failures answer none before any cache is looked at.
    if (!item || size < 0)
        return none;
    if (item->category() == CatalogItem::url) {
        key = normalizeIconKey(item->target());
        if (urlFailures_.count(key))
            return none;
        const auto entry = urlIcons_.find(key);
        if (entry == urlIcons_.end())
            return queued;
        const auto found = entry->second.find(size);
        if (found == entry->second.end())
            return queued;
        icon = found->second;
        return have;
    }
    // Other items are cached by base id and requested size.
    const auto found = itemIcons_.find({item->baseId(), size});
    if (found != itemIcons_.end()) {
        // An entry of a list that a reset replaced while it was being resolved.
        if (found->second->isListEntry() && found->second->list.expired()) {
            itemIcons_.erase(found);
            return queued;
        }
        icon = found->second;
        return have;
    }
    // Failed files and other failed items are kept apart, so forgetPackage can clear the latter by
    // package.
    const bool failed = item->category() == CatalogItem::file
                            ? iconlessFiles_.count(item->baseId()) != 0
                            : iconlessItems_.count(item->baseId()) != 0;
    return failed ? none : queued;
}

ImageManager::Status ImageManager::drawItemIcon(const std::shared_ptr<CatalogItem>& item,
                                                int32_t size, uint32_t flags, QPainter& painter,
                                                int32_t x, int32_t y) {
    Gui::Bitmap bitmap;
    const Status status = requestIcon(item, size, false, &bitmap);
    if (status != have)
        return status;
    return Gui::alphaBlendBitmap(bitmap, painter, x, y, 0, 0, flags) ? have : none;
}

Gui::Bitmap ImageManager::imageOf(const IconHandle& icon) const {
    // Tried in order: a stored bitmap, then a package icon fetched again from the host (null once
    // its package no longer has it), then an entry of a list that is still alive.
    if (icon.bitmap)
        return icon.bitmap;
    if (icon.packageIconId != 0) {
        const auto packageIcon = host_->findPackageIcon(icon.packageIconId);
        return packageIcon ? packageIcon->getIcon(icon.size) : nullptr;
    }
    const auto list = icon.list.lock();
    return list ? list->image(icon.index) : nullptr;
}

void ImageManager::initSystemImageLists() {
    IconSetup setup = host_->iconSetup();
    // The theme is built before the lock is taken; only the swap of theme and lists happens under
    // it.
    auto theme = std::make_shared<const Gui::IconTheme>(setup.themeName, std::move(setup.dirs));
    Mutex::Lock lock(mutex_);
    theme_ = theme;
    systemLists_.clear();
    for (const int32_t number :
         {Gui::ImageList::small, Gui::ImageList::systemSmall, Gui::ImageList::large,
          Gui::ImageList::extraLarge, Gui::ImageList::jumbo}) {
        auto list = std::make_shared<Gui::ImageList>();
        // Lists that fail to initialize are left out. Each is keyed by the size it reports, so
        // with a display scale the keys are scaled sizes; of two lists reporting one size, emplace
        // keeps the first.
        if (list->init(number, theme, setup.scale))
            systemLists_.emplace(list->size(), std::move(list));
    }
}

void ImageManager::reset() {
    {
        Mutex::Lock lock(mutex_);
        itemIcons_.clear();
        iconlessFiles_.clear();
        iconlessItems_.clear();
        folderIcons_.clear();
        urlIcons_.clear();
        urlFailures_.clear();
        browserCommand_.clear();
    }
    // initSystemImageLists takes mutex_ itself, so it runs after the clearing block has released
    // it; timer 10 then makes windows ask again.
    initSystemImageLists();
    host_->setTimer(timerIcons, 0);
}

void ImageManager::onConfigChanged() {
    const wstr command = host_->webBrowser();
    {
        Mutex::Lock lock(mutex_);
        if (command == browserCommand_)
            return;
        // Browser icons live under the http key: http, https, ftp and targets without a scheme all
        // normalize to it, so only that key is dropped.
        urlIcons_.erase(L"http");
        urlFailures_.erase(L"http");
        browserCommand_.clear();
    }
    host_->setTimer(timerIcons, 0);
}

void ImageManager::forgetPackage(uint32_t packageId) {
    size_t erased = 0;
    {
        Mutex::Lock lock(mutex_);
        // Only item icons taken from one of the package's icons count; cleared failures alone do
        // not arm the timer.
        erased += std::erase_if(itemIcons_, [&](const auto& entry) {
            const uint64_t id = entry.second->packageIconId;
            return id != 0 && packageIdOf(id) == packageId;
        });
        // A package loaded again may have the icons it lacked.
        std::erase_if(iconlessItems_, [&](const auto& entry) { return entry.second == packageId; });
    }
    if (erased)
        host_->setTimer(timerIcons, 0);
}

void ImageManager::forgetPackageIcon(uint64_t iconId) {
    size_t erased = 0;
    {
        Mutex::Lock lock(mutex_);
        // Matches the whole 64-bit icon id, whereas forgetPackage matches only its package part.
        erased = std::erase_if(
            itemIcons_, [&](const auto& entry) { return entry.second->packageIconId == iconId; });
    }
    if (erased)
        host_->setTimer(timerIcons, 0);
}

// Timer 10 is armed once no work came for quietMs after icons were
// resolved: a steady stream of work postpones it.
void ImageManager::threadProc(std::weak_ptr<ImageManager> weak, std::shared_ptr<Host> host,
                              Event::Handle queueEvent) {
    // Index 0 is the stop event and index 1 the queue event, so WAIT_OBJECT_0 ends the loop and
    // WAIT_OBJECT_0 + 1 means there is work.
    const Event::Handle handles[] = {Thread::currentStopEvent(), std::move(queueEvent)};
    uint32_t timeout = Platform::INFINITE;
    uint32_t resolved = 0;
    for (;;) {
        const uint32_t result = host->wait(handles, timeout);
        if (result == Platform::WAIT_OBJECT_0)
            return;
        if (result == Platform::WAIT_OBJECT_0 + 1) {
            // The strong pointer lives only for the call; if the last owner let go meanwhile, the
            // expired check ends the thread.
            if (auto self = weak.lock())
                resolved += self->processQueue();
            if (weak.expired())
                return;
            // resolved adds up across batches until a timeout: for example, 3 icons, then another
            // batch within 75 ms, then silence arms the timer once for both.
            timeout = resolved ? quietMs : Platform::INFINITE;
        } else if (result == Platform::WAIT_TIMEOUT) {
            if (resolved)
                host->setTimer(timerIcons, 0);
            resolved = 0;
            timeout = Platform::INFINITE;
        } else {
            // Any other wait result, such as a failed wait, is logged with the last platform error
            // and ends the thread; requests left in the queue stay there.
            wstr message;
            logMessage(Logger::Error,
                       wstr::format(message,
                                    L"Images manager unexpectedly stopped (result {}; waitTime "
                                    L"{:#08x}; error {})",
                                    result, timeout, Platform::lastError()));
            return;
        }
    }
}

// Remote files wait for a second pass, so that local icons come first;
// timer 10 is armed when that pass starts.
uint32_t ImageManager::processQueue() {
    std::vector<QueuedItem> deferred;
    uint32_t resolved = 0;
    int pass = 0;
    const Event::Handle& stopEvent = Thread::currentStopEvent();
    for (;;) {
        QueuedItem request;
        bool notify = false;
        {
            Mutex::Lock lock(mutex_);
            if (queue_.empty()) {
                // Reset under the same lock as the emptiness check, so a request queued afterwards
                // sets the event again and is not missed.
                queueEvent_.reset();
                if (deferred.empty())
                    return resolved;
                // Deferred remote files go back in front of anything queued meanwhile, and pass
                // becomes 1, so they are not deferred again.
                queue_.insert(queue_.begin(), deferred.begin(), deferred.end());
                deferred.clear();
                ++pass;
                // Icons resolved in the first pass get the timer now; resolved restarts at zero,
                // so the return value counts only what came after.
                notify = resolved != 0;
            } else {
                request = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (notify) {
            host_->setTimer(timerIcons, 0);
            resolved = 0;
        }
        // Items that went away are dropped before the stop event is checked.
        if (request.item.expired())
            continue;
        // Checked between items, so a stop ends a long queue after the current resolution;
        // whatever is still in queue_ stays there.
        if (isSignalled(stopEvent))
            return resolved;
        if (auto item = request.item.lock())
            resolved += processOne(request, item, pass, deferred);
    }
}

uint32_t ImageManager::processOne(const QueuedItem& request,
                                  const std::shared_ptr<CatalogItem>& item, int pass,
                                  std::vector<QueuedItem>& deferred) {
    const int32_t size = request.size;
    // Url requests resolve by their normalized key rather than by the item, so items with the same
    // scheme share one result.
    if (item->category() == CatalogItem::url)
        return resolveUrlIcon(request.key, size) ? 1 : 0;
    if (item->category() != CatalogItem::file) {
        IconPtr icon = resolveEntryIcon(*item, size);
        if (!icon)
            icon = resolvePackageIcon(*item, size);
        if (!icon) {
            // The failure is filed under the package of the icon handle, or of the plugin when
            // there is no handle, so forgetting that package lets the item be tried again.
            const uint64_t source = item->iconHandle() ? item->iconHandle() : item->pluginId();
            Mutex::Lock lock(mutex_);
            iconlessItems_[item->baseId()] = packageIdOf(source);
            return 0;
        }
        storeItemIcon(item->baseId(), size, icon);
        return 1;
    }
    {
        Mutex::Lock lock(mutex_);
        // A file already known to have no icon is skipped, e.g. when it was also queued at another
        // size.
        if (iconlessFiles_.count(item->baseId()))
            return 0;
    }
    // In the first pass only, remote files are set aside and retried after the local ones.
    if (pass == 0 && host_->isRemote(item->target())) {
        deferred.push_back(request);
        return 0;
    }
    bool plainFolder = false;
    IconPtr icon = resolveFileIcon(*item, size, plainFolder);
    if (!icon)
        return 0;
    // Plain folder icons are also kept by size; size 0 is left out, and emplace keeps the first
    // one stored.
    if (plainFolder && size >= 1) {
        Mutex::Lock lock(mutex_);
        folderIcons_.emplace(size, icon);
    }
    storeItemIcon(item->baseId(), size, icon);
    return 1;
}

void ImageManager::storeItemIcon(uint64_t itemId, int32_t size, const IconPtr& icon) {
    Mutex::Lock lock(mutex_);
    itemIcons_[{itemId, size}] = icon;
    // A size-0 request asks for the natural size, so the icon is also stored under its own size: a
    // 32-pixel result is found under both (id, 0) and (id, 32).
    if (size == 0 && icon->size > 0)
        itemIcons_[{itemId, icon->size}] = icon;
}

// Letters are lowered and collected, digits and "+-." collected after a
// letter; blanks and control characters before the scheme are skipped and
// end it after; anything else is skipped.
wstr ImageManager::normalizeIconKey(const wstr& target) {
    const size_t colon = target.find(L':');
    if (colon == wstr::npos || colon == 0)
        return L"http";
    wstr key;
    for (size_t i = 0; i < colon; ++i) {
        const wchar_t c = target[i];
        const auto wc = static_cast<wint_t>(c);
        if (c <= L' ' || iswspace_l(wc, textLocale()) || iswcntrl_l(wc, textLocale())) {
            if (key.empty())
                continue;
            return L"http";
        }
        if (iswalpha_l(wc, textLocale())) {
            key += c;
            continue;
        }
        if ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.') {
            if (key.empty())
                return L"http";
            key += c;
        }
    }
    wstr::toLower(key);
    if (key.empty() || key == L"http" || key == L"https" || key == L"ftp")
        return L"http";
    return key;
}
