// A second process's worth of interference for the tests of operations on held folders: a
// thread that exchanges two entries (a folder on the way and a link to a folder outside) again
// and again, as a sync tool or an attacker racing the operation would.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace twk::test {

class SwapRace {
public:
    // Starts exchanging `a` and `b` with renameat2(RENAME_EXCHANGE), a random pause of up to
    // `max_pause_us` microseconds between exchanges; an exchange that fails (one of them is
    // missing for a moment) is tried again.
    SwapRace(std::filesystem::path a, std::filesystem::path b, unsigned max_pause_us = 200);
    // Stops and puts both entries back where they started when they still can be.
    ~SwapRace();
    SwapRace(const SwapRace&) = delete;
    SwapRace& operator=(const SwapRace&) = delete;
    unsigned swaps() const { return swaps_.load(); }

private:
    std::filesystem::path a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> swaps_{0};
    std::thread thread_;
};

// Exchanges the two entries once: true when it was done.
bool exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace twk::test
