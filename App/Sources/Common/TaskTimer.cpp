#include <Common/TaskTimer.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace pelmora {

namespace {

// One pending sleep: a child of the caller's context, so it dies with it. The stop callback
// may run on any thread; it only posts a queued call to this object, and it is destroyed (which
// waits for a running callback) before this object is.
class PendingSleep final : public QObject {
public:
    PendingSleep(QObject* context, TaskTimer::Wake wake) : QObject(context), wake_(std::move(wake)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { finish(true); });
    }

    ~PendingSleep() override { onStop_.reset(); }

    void start(TaskTimer::Duration duration, const std::stop_token& stop) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
        timer_.start(static_cast<int>(std::clamp<long long>(ms, 0, std::numeric_limits<int>::max())));
        if (stop.stop_possible()) {
            onStop_.emplace(stop, std::function<void()>([this] {
                QMetaObject::invokeMethod(this, [this] { finish(false); }, Qt::QueuedConnection);
            }));
        }
    }

private:
    void finish(bool completed) {
        if (!wake_) return;
        timer_.stop();
        onStop_.reset();
        TaskTimer::Wake wake = std::exchange(wake_, nullptr);
        deleteLater();
        wake(completed);
    }

    QTimer timer_;
    TaskTimer::Wake wake_;
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

}  // namespace

void SystemTaskTimer::sleep(Duration duration, std::stop_token stop, QObject* context, Wake wake) {
    auto* pending = new PendingSleep(context, std::move(wake));
    pending->start(duration, stop);
}

std::shared_ptr<SystemTaskTimer> SystemTaskTimer::shared() {
    static const auto timer = std::make_shared<SystemTaskTimer>();
    return timer;
}

}  // namespace pelmora
