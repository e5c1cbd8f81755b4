/*
 * Gives the rest of the renderer one browser object, whose work is done by the connection it owns.
 * Launching creates and starts that connection; commands, session handlers and state queries are
 * then passed straight to it. The count of created targets also lives there, under the
 * connection's mutex. The connection pointer is emptied only in the destructor, so the forwarding
 * methods use it unchecked.
 */
#include "TesselRender/ChromiumBrowser.h"

#include "Connection.h"

#include <thread>

namespace tessel::render {

ChromiumBrowser::ChromiumBrowser() : connection_(std::make_unique<chromium::Connection>()) {}

ChromiumBrowser::~ChromiumBrowser() {
    // The last owner may let go inside an event handler; the connection's end joins the thread
    // that runs those, so it ends on a thread of its own then.
    if (connection_ && connection_->onDispatcherThread()) {
        // Moving the pointer into the lambda leaves the member null, so its own destruction does
        // nothing here. The thread is detached because waiting for it on the dispatcher thread
        // would bring back the wait on itself.
        std::thread([connection = std::move(connection_)]() mutable { connection.reset(); }).detach();
    }
}

std::shared_ptr<ChromiumBrowser> ChromiumBrowser::launch() {
    std::shared_ptr<ChromiumBrowser> browser(new ChromiumBrowser());
    // The shared pointer already owns the browser here, so an exception from start destroys it,
    // and the caller never receives one whose start threw.
    browser->connection_->start();
    return browser;
}

ChromiumBrowser::Answer ChromiumBrowser::call(std::string_view method, const nlohmann::json& params,
                                              std::string_view sessionId) {
    // Passes no time limit, unlike the overload below, which hands on the caller's.
    return connection_->call(method, params, sessionId, std::nullopt);
}

ChromiumBrowser::Answer ChromiumBrowser::call(std::string_view method, const nlohmann::json& params,
                                              std::string_view sessionId, std::chrono::milliseconds limit) {
    return connection_->call(method, params, sessionId, limit);
}

void ChromiumBrowser::send(std::string_view method, const nlohmann::json& params, std::string_view sessionId,
                           AnswerHandler onAnswer) {
    connection_->send(method, params, sessionId, std::move(onAnswer));
}

void ChromiumBrowser::setSessionHandler(const std::string& sessionId, EventHandler handler) {
    connection_->setSessionHandler(sessionId, std::move(handler));
}

void ChromiumBrowser::removeSessionHandler(const std::string& sessionId) {
    connection_->removeSessionHandler(sessionId);
}

bool ChromiumBrowser::isOpen() const { return connection_->isOpen(); }
std::string ChromiumBrowser::closeReason() const { return connection_->closeReason(); }
int ChromiumBrowser::processId() const { return connection_->processId(); }

std::size_t ChromiumBrowser::createdTargets() const {
    // Reads the counter under the same mutex as countCreatedTarget, since slots may be created on
    // several threads at once.
    std::lock_guard lock(connection_->mutex_);
    return connection_->createdTargets;
}

void ChromiumBrowser::countCreatedTarget() {
    std::lock_guard lock(connection_->mutex_);
    ++connection_->createdTargets;
}

}  // namespace tessel::render
