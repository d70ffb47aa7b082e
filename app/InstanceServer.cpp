/*
 * Serves the single-instance socket inside the Qt event loop: a read notifier on the listening
 * descriptor accepts connections, and each client gets its own read notifier and single-shot idle
 * timer, owned by a per-client QObject context. Each client is served once: its request is read
 * and handed to the handler, the reply is written, and the client is dropped; a silent client is
 * dropped when its timer fires. Accepting stops while maxClients are connected or during a
 * back-off after resource errors, and drop re-enables it unless a back-off runs.
 */
#include "app/InstanceServer.h"

#include "core/Format.h"
#include "core/Logger.h"
#include "platform/Error.h"
#include "platform/InstanceSocket.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <stdexcept>
#include <unistd.h>

using namespace Platform;

InstanceServer::InstanceServer(const std::string& path, Handler handler)
    : InstanceServer(path, std::move(handler), Limits()) {}

InstanceServer::InstanceServer(const std::string& path, Handler handler, const Limits& limits)
    : path_(path), handler_(std::move(handler)), limits_(limits),
      context_(std::make_unique<QObject>()) {
    // socketFile_ records what was created here, so that the destructor removes only this socket.
    listen_ = InstanceSocket::listen(path, &socketFile_);
    if (!listen_.valid())
        throw std::runtime_error(
            formatNarrow("Failed to create the instance socket {} (error {})", path, lastError()));
    listenInChild_.set(listen_.get());
    listenNotifier_ = new QSocketNotifier(listen_.get(), QSocketNotifier::Read, context_.get());
    QObject::connect(listenNotifier_, &QSocketNotifier::activated, context_.get(),
                     [this] { acceptClients(); });
}

InstanceServer::~InstanceServer() {
    // The notifiers go before the descriptors they watch.
    context_.reset();
    // Client notifiers and timers go before clients_.clear() destroys the descriptors they watch.
    for (auto& [fd, client] : clients_)
        client.context.reset();
    clients_.clear();
    listenInChild_.set(-1);
    listen_.reset();
    // Another start may have put its own socket there since.
    InstanceSocket::remove(path_, socketFile_);
}

void InstanceServer::acceptClients() {
    while (int(clients_.size()) < limits_.maxClients) {
        // Cleared so that the checks below read this accept's error, not an older one.
        errno = 0;
        UniqueFd fd = InstanceSocket::accept(listen_.get());
        if (!fd.valid()) {
            if (errno == EPERM)
                continue; // another user's connection, closed
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // exhausted_ keeps a run of such failures to one warning; the next successful
                // accept clears it.
                if (!exhausted_)
                    logMessage(Logger::Warning,
                               wstr::fromUtf8(formatNarrow("The instance socket cannot take a "
                                                           "connection (error {}): waiting {} ms",
                                                           errno, limits_.backoffMs)
                                                  .c_str()));
                exhausted_ = true;
                pauseAccepting(limits_.backoffMs);
            }
            // Any other failure ends this round, with the listening notifier left enabled.
            return;
        }
        exhausted_ = false;
        // The raw descriptor is the key in clients_ and is what the client's lambdas capture,
        // while the map entry owns the descriptor.
        const int raw = fd.get();
        auto context = std::make_unique<QObject>();
        auto* notifier = new QSocketNotifier(raw, QSocketNotifier::Read, context.get());
        QObject::connect(notifier, &QSocketNotifier::activated, context.get(),
                         [this, raw] { serve(raw); });
        auto* idle = new QTimer(context.get());
        idle->setSingleShot(true);
        QObject::connect(idle, &QTimer::timeout, context.get(), [this, raw] { drop(raw); });
        // A client that sends nothing within idleMs is dropped.
        idle->start(limits_.idleMs);
        clients_[raw] = {std::move(fd), std::move(context)};
    }
    // Full: the waiting connections stay queued until a client goes.
    listenNotifier_->setEnabled(false);
}

void InstanceServer::pauseAccepting(int ms) {
    // paused_ keeps drop from re-enabling the notifier before the back-off ends; the timer is
    // parented to context_, so it goes with the server.
    listenNotifier_->setEnabled(false);
    paused_ = true;
    QTimer::singleShot(ms, context_.get(), [this] {
        paused_ = false;
        listenNotifier_->setEnabled(true);
    });
}

void InstanceServer::serve(int fd) {
    // A notifier event queued before the client was dropped finds no entry and does nothing.
    if (clients_.count(fd) == 0)
        return;
    // A request that cannot be read gets no reply; the client is dropped either way.
    if (auto message = InstanceSocket::readRequest(fd))
        InstanceSocket::writeReply(fd, handler_(*message));
    drop(fd);
}

// Called from the client's own notifier or timer: its objects go later.
void InstanceServer::drop(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end())
        return;
    // The context holds the notifier or timer that called in, so it is taken out of the entry, its
    // notifiers are disabled against further events, and it is deleted once control is back in the
    // event loop.
    QObject* context = it->second.context.release();
    for (auto* notifier : context->findChildren<QSocketNotifier*>())
        notifier->setEnabled(false);
    context->deleteLater();
    clients_.erase(it);
    // A slot is free again, so accepting resumes unless a back-off is running.
    if (!paused_)
        listenNotifier_->setEnabled(true);
}
