// Ends the process if a test is still running after its time: a hang (a
// lost quit request, a modal box nobody closes, a stream that never ends)
// must fail, not stall the suite.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
public:
    explicit Watchdog(int seconds) : seconds_(seconds), t_([this] { Watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        t_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Names what runs now and gives it a fresh time.
    void Step(std::string what)
    {
        std::lock_guard lock(m_);
        what_ = std::move(what);
        ++generation_;
        cv_.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock lock(m_);
        while (!done_) {
            const auto seen = generation_;
            if (!cv_.wait_for(lock, std::chrono::seconds(seconds_), [&] { return done_ || generation_ != seen; })) {
                std::fprintf(stderr, "watchdog: no progress for %d s at: %s\n", seconds_, what_.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    int seconds_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    unsigned long generation_ = 0;
    std::string what_ = "the test";
    std::thread t_;  // last: starts once everything it reads exists
};

// Runs `body` on a thread of its own under a watchdog, and passes on what
// it throws.
inline void WithWatchdog(int seconds, const std::function<void()>& body)
{
    const Watchdog dog(seconds);
    std::packaged_task<void()> task(body);
    auto done = task.get_future();
    std::thread t(std::move(task));
    t.join();
    done.get();
}
