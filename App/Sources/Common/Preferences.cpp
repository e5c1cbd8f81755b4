#include <Common/Preferences.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

using Clock = std::chrono::steady_clock;

// QSettings asks itself to write the file on the next turn of the event loop after a change; on
// the GUI thread that write and its fsync cost up to tens of milliseconds per keystroke under
// disk load. This one keeps the change in the shared in-memory cache only; Writer writes it.
class DeferredSettings final : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) return true;
        return QSettings::event(event);
    }
};

// Writes changed settings files on its own thread once no change has come for the quiet period.
// QSettings keeps one cache per file for the whole process, so the write made by a fresh
// QSettings on this thread carries every change made on the GUI thread.
class Writer {
public:
    static Writer& shared() {
        // Never destroyed: the application's destruction flushes it (see the constructor) and
        // static destruction must not find a thread to join.
        static Writer* writer = new Writer;
        return *writer;
    }

    // The application's settings under the names it has now (they are set once at start;
    // tests and benchmarks may set them later than a first use).
    QSettings& settings() {
        const QString organisation = QCoreApplication::organizationName();
        const QString application = QCoreApplication::applicationName();
        if (!settings_ || organisation != organisation_ || application != application_) {
            // The one replaced, with its pending changes in the shared cache, stays alive.
            if (settings_) retired_.push_back(std::move(settings_));
            settings_ = std::make_unique<DeferredSettings>();
            organisation_ = organisation;
            application_ = application;
        }
        return *settings_;
    }

    void changed(const QString& fileName, QSettings::Format format) {
        std::unique_lock lock(mutex_);
        dirty_.emplace(fileName, format);
        if (stopped_) {
            // After the application is gone there is no later: write now.
            lock.unlock();
            flush();
            return;
        }
        due_ = Clock::now() + quiet_;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_all();
    }

    void flush() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !writing_; });
        writeDirty(lock);
    }

    void stop() {
        flush();
        std::unique_lock lock(mutex_);
        stopped_ = true;
        wake_.notify_all();
        lock.unlock();
        if (thread_.joinable()) thread_.join();
    }

    void setQuietPeriod(std::chrono::milliseconds period) {
        std::lock_guard lock(mutex_);
        quiet_ = period;
        if (due_) due_ = Clock::now() + quiet_;
        wake_.notify_all();
    }

    std::uint64_t writes() const { return writes_.load(); }

private:
    Writer() {
        qAddPostRoutine([] { Writer::shared().stop(); });
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            if (!due_) {
                wake_.wait(lock);
            } else if (Clock::now() < *due_) {
                wake_.wait_until(lock, *due_);
            } else if (!writing_) {
                writeDirty(lock);
            } else {
                wake_.wait(lock);
            }
        }
    }

    // Called with the lock held and no write under way; returns with the lock held.
    void writeDirty(std::unique_lock<std::mutex>& lock) {
        if (dirty_.empty()) {
            due_.reset();
            return;
        }
        std::map<QString, QSettings::Format> files;
        files.swap(dirty_);
        due_.reset();
        writing_ = true;
        lock.unlock();
        for (const auto& [fileName, format] : files) {
            // Opening reads what changed on disk and writes the cache's changes (atomically,
            // synced); sync() makes that explicit.
            QSettings file(fileName, format);
            file.sync();
            ++writes_;
        }
        lock.lock();
        writing_ = false;
        wake_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::map<QString, QSettings::Format> dirty_;
    std::optional<Clock::time_point> due_;
    std::chrono::milliseconds quiet_{400};
    bool writing_ = false;
    bool stopped_ = false;
    std::atomic<std::uint64_t> writes_{0};
    // GUI thread only.
    std::unique_ptr<DeferredSettings> settings_;
    std::vector<std::unique_ptr<DeferredSettings>> retired_;
    QString organisation_;
    QString application_;
};

}  // namespace

// The default QSettings: on Linux an INI file, $XDG_CONFIG_HOME/<organisation>/<application>.conf,
// the same file every other part of the application writes its view state to.
Preferences::Preferences() = default;

QSettings& Preferences::settings() { return Writer::shared().settings(); }

bool Preferences::contains(const QString& key) const { return settings().contains(key); }

QVariant Preferences::value(const QString& key, const QVariant& fallback) const {
    return settings().value(key, fallback);
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    QSettings& shared = settings();
    shared.setValue(key, value);
    Writer::shared().changed(shared.fileName(), shared.format());
}

void Preferences::remove(const QString& key) {
    QSettings& shared = settings();
    shared.remove(key);
    Writer::shared().changed(shared.fileName(), shared.format());
}

void Preferences::flush() { Writer::shared().flush(); }

void Preferences::setQuietPeriod(std::chrono::milliseconds period) { Writer::shared().setQuietPeriod(period); }

std::uint64_t Preferences::writesToDisk() { return Writer::shared().writes(); }

std::optional<QByteArray> Preferences::bytes(const QString& key) const {
    const QVariant value = settings().value(key);
    if (value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value.toByteArray();
}

std::optional<QString> Preferences::string(const QString& key) const {
    const QVariant value = settings().value(key);
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> Preferences::flag(const QString& key) const {
    const QVariant value = settings().value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // The INI file gives a flag back as its text.
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QStringLiteral("true")) return true;
        if (value.toString() == QStringLiteral("false")) return false;
    }
    return std::nullopt;
}

QString Preferences::setAside(const QString& key) {
    const QString base = key + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 2; settings().contains(target); ++n) {
        target = base + QLatin1Char('-') + QString::number(n);
    }
    setValue(target, settings().value(key));
    remove(key);
    const QString prefix = QStringLiteral("org.pelmora.");
    return target.startsWith(prefix) ? target.mid(prefix.size()) : target;
}

}  // namespace pelmora
