#pragma once
// Tests of opens that must not block on a named pipe.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs fn and tells whether it returned by itself. A watchdog waits a long
// grace, then opens each FIFO for writing so that an open blocked on it
// returns and the test can fail instead of hanging.
inline bool returns_unaided(const std::function<void()>& fn, const std::vector<std::string>& fifos) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, helped = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
        helped = true;
        while (!done) {
            lock.unlock();
            for (const std::string& f : fifos) {
                int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lock.lock();
        }
    });
    fn();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    return !helped;
}
