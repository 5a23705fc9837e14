// Runs a body on its own thread and fails the test, ending the process,
// if it has not finished after the given time: a hang must not stall the suite.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

inline void WithWatchdog(int seconds, const std::function<void()>& body)
{
    std::packaged_task<void()> task(body);
    auto done = task.get_future();
    std::thread t(std::move(task));
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: no progress after %d s\n", seconds);
        std::fflush(stderr);
        std::_Exit(3);
    }
    t.join();
    done.get();
}
