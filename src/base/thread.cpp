// Job threads on pthreads, for the stack size and the thread name std::thread cannot set.
#include "base/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace twk {

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> body;
    std::function<void(const std::string&)> on_failure;
};

void* thread_main(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    if (!start->name.empty()) {
        std::string shortened = start->name.substr(0, 15);
        pthread_setname_np(pthread_self(), shortened.c_str());
    }
    try {
        start->body();
    } catch (...) {
        std::string what = current_exception_text();
        if (start->on_failure) {
            try {
                start->on_failure(what);
            } catch (...) {
            }
        }
    }
    return nullptr;
}

void start_thread(std::unique_ptr<ThreadStart> start) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, job_stack_bytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &thread_main, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // Out of address space or threads: the job fails with a clear text, and its channel
        // closes with the body's captures, so whoever waits for it learns it ended.
        if (start->on_failure) {
            try {
                start->on_failure(std::string("could not start a thread: ") +
                                  std::strerror(rc));
            } catch (...) {
            }
        }
        return;
    }
    start.release(); // owned by the new thread now
}

// Job threads are created by a thread of their own. Creating a thread takes the C library's
// lock on its cache of thread stacks, which an ending thread holds while it unmaps the stacks
// over the cache's limit (tens of milliseconds after a job of many threads): the UI thread that
// starts a job must not wait for that.
struct Launcher {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::unique_ptr<ThreadStart>> queue;
    // The process whose launcher thread this is: a child forked later (a death test, a helper
    // process) has the record but not the thread, which fork does not copy.
    pid_t owner = getpid();
};

Launcher* launcher() {
    static Launcher* l = []() -> Launcher* {
        auto* made = new Launcher; // never destroyed: jobs may be started until the process ends
        try {
            std::thread([made] {
                pthread_setname_np(pthread_self(), "twk-launch");
                std::unique_lock lock(made->m);
                for (;;) {
                    made->cv.wait(lock, [&] { return !made->queue.empty(); });
                    std::unique_ptr<ThreadStart> start = std::move(made->queue.front());
                    made->queue.pop_front();
                    lock.unlock();
                    start_thread(std::move(start));
                    lock.lock();
                }
            }).detach();
        } catch (const std::system_error&) {
            delete made;
            return nullptr; // each job's thread is then created where it is started
        }
        return made;
    }();
    return l;
}

} // namespace

std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void spawn_job_thread(std::string name, std::function<void()> body,
                      std::function<void(const std::string&)> on_failure) {
    auto start = std::make_unique<ThreadStart>(
        ThreadStart{std::move(name), std::move(body), std::move(on_failure)});
    Launcher* l = launcher();
    if (!l || l->owner != getpid()) {
        start_thread(std::move(start));
        return;
    }
    {
        std::lock_guard lock(l->m);
        l->queue.push_back(std::move(start));
    }
    l->cv.notify_one();
}

void for_each_index_spread(std::size_t n, unsigned threads,
                           const std::function<void(std::size_t)>& f, void (*thread_start)()) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) f(i);
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(n, threads);
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back([&] {
                if (thread_start) thread_start();
                work();
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
}

} // namespace twk
