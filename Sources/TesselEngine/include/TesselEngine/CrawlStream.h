// A one-producer-side, one-reader stream of values that a crawl publishes to its owner. Either
// every value is buffered until read, or only the newest unread value is kept (a slow reader
// then never holds the crawl back and never sees stale values). After finish() the reader still
// drains what is buffered, then gets nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace tessel::engine {

enum class StreamBuffering {
    unbounded,  // every value waits until read
    newest,     // a new value replaces the unread one
};

template <class T>
class CrawlStream {
public:
    explicit CrawlStream(StreamBuffering buffering) : buffering_(buffering) {}
    CrawlStream(const CrawlStream&) = delete;
    CrawlStream& operator=(const CrawlStream&) = delete;

    // Producer side. Values yielded after finish() are dropped.
    void yield(T value) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            if (buffering_ == StreamBuffering::newest) buffer_.clear();
            buffer_.push_back(std::move(value));
            wake = waiting_ > 0;
        }
        // Only a reader that waits needs a wake-up; a busy one finds the value on its next call.
        if (wake) changed_.notify_all();
    }
    // Appends every value in order with one wake-up (under `newest`, only the last is kept).
    void yieldAll(std::vector<T>&& values) {
        if (values.empty()) return;
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            if (buffering_ == StreamBuffering::newest) {
                buffer_.clear();
                buffer_.push_back(std::move(values.back()));
            } else {
                for (T& value : values) buffer_.push_back(std::move(value));
            }
            wake = waiting_ > 0;
        }
        values.clear();
        if (wake) changed_.notify_all();
    }
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    // Reader side. Blocks until a value is there or the stream has finished and is drained
    // (then nothing); a stop request also ends the wait with nothing.
    std::optional<T> next(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, stop, [&] { return !buffer_.empty() || finished_; });
        --waiting_;
        return popLocked();
    }
    // Like next(), waiting at most `timeout`.
    template <class Rep, class Period>
    std::optional<T> next(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait_for(lock, timeout, [&] { return !buffer_.empty() || finished_; });
        --waiting_;
        return popLocked();
    }
    // The buffered value, if any, without waiting.
    std::optional<T> tryNext() {
        std::lock_guard lock(mutex_);
        return popLocked();
    }
    // Everything until the end of the stream (blocks until finish()).
    std::vector<T> drain() {
        std::vector<T> all;
        while (auto value = next()) all.push_back(std::move(*value));
        return all;
    }

    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    std::size_t buffered() const {
        std::lock_guard lock(mutex_);
        return buffer_.size();
    }

private:
    std::optional<T> popLocked() {
        if (buffer_.empty()) return std::nullopt;
        std::optional<T> value(std::move(buffer_.front()));
        buffer_.pop_front();
        return value;
    }

    const StreamBuffering buffering_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<T> buffer_;
    bool finished_ = false;
    int waiting_ = 0;  // readers inside next()
};

}  // namespace tessel::engine
