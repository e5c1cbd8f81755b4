// The longest pause of the GUI thread's event loop, split into what the program caused and what
// the machine did: a 1 ms timer notes every gap between its turns, and the kernel's schedstat of
// the GUI thread says how much of each gap the thread stood ready but waited for a CPU. On a
// machine busy with other work that wait alone can pass 100 ms, so a goal is judged on the rest.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace tessel::bench {

class GUIGapProbe {
public:
    struct Gaps {
        double longestMs = 0;          // as a user would feel it
        double cpuWaitOfLongestMs = 0;  // of that, ready but waiting for a CPU
        double longestOwnMs = 0;       // the longest gap less its CPU wait: the program's share
    };

    // Must be created and started on the GUI thread.
    GUIGapProbe() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { note(); });
    }

    void start() {
        gaps_ = {};
        clock_.start();
        lastMs_ = 0;
        lastWaitMs_ = runQueueWaitMs();
        timer_.start();
    }

    // Counts the turn that is running now as the last one.
    Gaps stop() {
        note();
        timer_.stop();
        return gaps_;
    }

private:
    // Nanoseconds the calling thread has waited on a run queue so far (second field of its
    // schedstat); 0 where the kernel does not keep it, so the split then says nothing.
    static double runQueueWaitMs() {
        std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
        if (!file) return 0;
        unsigned long long onCpu = 0;
        unsigned long long waiting = 0;
        const int read = std::fscanf(file, "%llu %llu", &onCpu, &waiting);
        std::fclose(file);
        return read == 2 ? static_cast<double>(waiting) / 1e6 : 0;
    }

    void note() {
        const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        const double wait = runQueueWaitMs();
        const double gap = now - lastMs_;
        const double cpuWait = std::clamp(wait - lastWaitMs_, 0.0, gap);
        if (gap > gaps_.longestMs) {
            gaps_.longestMs = gap;
            gaps_.cpuWaitOfLongestMs = cpuWait;
        }
        gaps_.longestOwnMs = std::max(gaps_.longestOwnMs, gap - cpuWait);
        lastMs_ = now;
        lastWaitMs_ = wait;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    double lastMs_ = 0;
    double lastWaitMs_ = 0;
    Gaps gaps_;
};

}  // namespace tessel::bench
