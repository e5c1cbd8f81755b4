#include <Integrations/BackgroundCalls.h>

#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace pelmora {

BackgroundCalls::~BackgroundCalls() {
    for (Call& call : calls_) call.thread.request_stop();
    calls_.clear();  // joins
}

void BackgroundCalls::run(Work work) {
    reap();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    QObject* receiver = receiver_;
    calls_.push_back({std::jthread([receiver, ended, work = std::move(work)](std::stop_token stop) {
                          Continuation next;
                          try {
                              next = work(std::move(stop));
                          } catch (...) {
                              // The work words its own failures into its continuation; anything
                              // else escaping here has nobody to report to.
                          }
                          if (next) {
                              QMetaObject::invokeMethod(receiver, std::move(next), Qt::QueuedConnection);
                          }
                          ended->store(true);
                      }),
                      ended});
}

void BackgroundCalls::reap() {
    // Only threads that have posted their step are joined here, so the GUI thread never waits.
    std::erase_if(calls_, [](const Call& call) { return call.ended->load(); });
}

}  // namespace pelmora
