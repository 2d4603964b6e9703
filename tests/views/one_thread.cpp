// The drawing tests run on one thread, which is why the ThreadSanitizer build leaves them out.
// Every thread the process creates is counted here, and a test that started one fails: it
// belongs under tests/views/app (or another folder of the threaded test program), where the
// race checker sees it.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> g_threads_started{0};

class OneThreadPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { before_ = g_threads_started.load(); }
    // Listeners hear a test's end in reverse order, so this failure is in the test's result
    // before the printer reports it.
    void OnTestEnd(const ::testing::TestInfo&) override {
        int started = g_threads_started.load() - before_;
        if (started > 0)
            ADD_FAILURE() << "this test started " << started
                          << " thread(s): tests that start threads belong under tests/views/app "
                             "or another folder of tarnwick_tests, which ThreadSanitizer runs";
    }

private:
    int before_ = 0;
};

const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new OneThreadPerTest);
    return true;
}();

} // namespace

// Every thread of the process starts here, std::thread's included: the executable's definition
// comes before the C library's (and the sanitizer's) in the dynamic linker's search.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    g_threads_started.fetch_add(1);
    return next(thread, attr, start, arg);
}

// The count itself is checked: a thread made the usual way is seen.
TEST(OneThread, AThreadStartedInATestIsCounted) {
    int before = g_threads_started.load();
    std::thread([] {}).join();
    EXPECT_EQ(g_threads_started.load() - before, 1);
    g_threads_started.store(before); // this one was on purpose
}
