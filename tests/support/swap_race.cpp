/*
 * A background thread keeps exchanging two directory entries until the guard is destroyed,
 * counting the exchanges that succeed. Destruction stops and joins the thread first, so the count
 * is final when it decides whether one more exchange is due.
 */
#include "support/swap_race.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <random>

namespace twk::test {

bool exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b) {
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

SwapRace::SwapRace(std::filesystem::path a, std::filesystem::path b, unsigned max_pause_us)
    : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this, max_pause_us] {
        std::minstd_rand rng(std::random_device{}());
        while (!stop_.load()) {
            if (exchange_entries(a_, b_)) swaps_.fetch_add(1);
            if (max_pause_us)
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % (max_pause_us + 1)));
        }
    });
}

SwapRace::~SwapRace() {
    stop_.store(true);
    thread_.join();
    // An even count leaves both entries in place; after 7 exchanges they are swapped, and an
    // eighth restores them.
    if (swaps_.load() % 2 == 1) (void)exchange_entries(a_, b_);
}

} // namespace twk::test
