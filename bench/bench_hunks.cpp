// Bench: make_hunks then apply_hunks on two files, timed together as a patch's creator runs
// them, with the process's peak memory; and the deterministic text pairs to run it on.
#include "bench_hunks.hpp"
#include "bench_rng.hpp"

#include "archive/hunks.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace twk::bench {

namespace {

// A line of about 60 bytes, line feed included: words of 2 to 8 letters.
std::string prose_line(Rng& rng) {
    std::string line;
    // The length is checked before a word is added, so a line can pass its target: at 49 bytes
    // with a target of 50, a space and 8 letters make it 58.
    const std::size_t target = 50 + rng.below(20);
    while (line.size() < target) {
        if (!line.empty()) line += ' ';
        for (std::size_t n = 2 + rng.below(7); n > 0; --n)
            line += static_cast<char>('a' + rng.below(26));
    }
    return line + '\n';
}

// Under the patch's 4 MiB text limit with room for the lines a change makes longer.
constexpr std::size_t text_bytes = 4 * 1024 * 1024 - 64 * 1024;

// Prints the error itself, so callers only have to turn false into their exit code.
bool write_text(const std::filesystem::path& p, const std::string& text) {
    Result<void> r = platform::write_file(p, text.data(), text.size());
    if (!r.ok()) fmt::print(stderr, "{}\n", r.error().text);
    return r.ok();
}

// Adds no separators: each line already carries its line feed.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l;
    return s;
}

double peak_rss_mib() {
    // Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB. It is the highest value since
    // the process started and never falls, so it also covers what ran before the call.
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// User and system time of the process so far: the measure that a loaded machine leaves fair.
double cpu_seconds() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    // The two parts are whole seconds and microseconds: 1 s and 500,000 µs make 1.5.
    auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// A view without a copy, so the vector must outlive it and stay unchanged.
std::string_view as_text(const std::vector<u8>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::size_t line_count(std::string_view text) {
    const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // A last line without a line feed counts too: "a\nb" has 2 lines, "a\n" has 1 and an empty
    // text 0.
    return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

} // namespace

int make_hunk_texts(const char* dir) {
    const std::filesystem::path out = dir;
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    // A fixed seed gives the same files on each run. All five texts draw from this one generator
    // in turn, so an extra draw anywhere changes the files written after it.
    Rng rng{40};
    std::vector<std::string> base;
    // Stops at the first line that reaches the limit, so the text may exceed text_bytes by less
    // than one line; the 64 KiB kept free absorb that.
    for (std::size_t bytes = 0; bytes < text_bytes;) {
        base.push_back(prose_line(rng));
        bytes += base.back().size();
    }
    if (!write_text(out / "base.txt", joined(base))) return 1;
    for (std::size_t percent : {1, 10}) {
        // Each changed text starts from the base again, so the 10% file does not build on the 1%
        // one.
        std::vector<std::string> lines = base;
        for (std::string& l : lines)
            if (rng.below(100) < percent) l = prose_line(rng);
        if (!write_text(out / fmt::format("changed{}.txt", percent), joined(lines))) return 1;
    }
    // With five distinct lines, each line of one text matches a great many places in the other,
    // quite unlike the prose texts, where a line hardly ever repeats.
    static const char* const five[] = {"{\n", "}\n", "\n", "end;\n", "x = 0;\n"};
    for (const char* name : {"shuffled_a.txt", "shuffled_b.txt"}) {
        std::string s;
        while (s.size() < text_bytes) s += five[rng.below(5)];
        if (!write_text(out / name, s)) return 1;
    }
    fmt::print("wrote base.txt, changed1.txt, changed10.txt, shuffled_a.txt, shuffled_b.txt "
               "under {}\n",
               dir);
    return 0;
}

int run_hunks(int argc, char** args) {
    if (argc != 2 && argc != 3) {
        fmt::print(stderr, "usage: tarnwick_bench hunks OLD NEW [OUT]\n");
        return 2;
    }
    Result<std::vector<u8>> old_bytes = platform::read_file(args[0]);
    Result<std::vector<u8>> new_bytes = platform::read_file(args[1]);
    if (!old_bytes || !new_bytes) {
        // If both files fail, only the first one's error is printed.
        fmt::print(stderr, "{}\n", (!old_bytes ? old_bytes : new_bytes).error().text);
        return 1;
    }
    // Both views point into the vectors read above, which live until the function returns.
    const std::string_view a = as_text(old_bytes.value()), b = as_text(new_bytes.value());

    // The CPU clock is read just outside the wall clock readings. It adds up all threads of the
    // process, so it can exceed the wall time if work runs in parallel.
    const double c0 = cpu_seconds();
    const double t0 = platform::monotonic_seconds();
    const std::vector<Hunk> hunks = make_hunks(a, b);
    const double t1 = platform::monotonic_seconds();
    const std::optional<std::string> back = apply_hunks(a, hunks);
    const double t2 = platform::monotonic_seconds();
    const double c2 = cpu_seconds();
    // Valid means that applying succeeded and gave NEW back byte for byte; this decides the exit
    // code.
    const bool valid = back && *back == b;
    // Read before the JSON is built, so OUT does not raise it. The input files and the rebuilt
    // text are included.
    const double peak = peak_rss_mib();

    u64 removed = 0, inserted = 0;
    for (const Hunk& h : hunks) removed += h.len, inserted += h.lines.size();
    fmt::print("old_lines={} new_lines={} hunks={} removed={} inserted={} valid={} "
               "make_seconds={:.3f} apply_seconds={:.3f} seconds={:.3f} cpu_seconds={:.3f} "
               "peak_rss_mib={:.1f}\n",
               line_count(a), line_count(b), hunks.size(), removed, inserted, valid ? "yes" : "no",
               t1 - t0, t2 - t1, t2 - t0, c2 - c0, peak);
    // The list is written even if it turned out invalid, after the figures are printed; the exit
    // code still reports the mismatch.
    if (argc == 3) {
        Result<std::string> json = write_hunks(hunks);
        if (!json) {
            fmt::print(stderr, "{}\n", json.error().text);
            return 1;
        }
        if (!write_text(args[2], json.value())) return 1;
    }
    return valid ? 0 : 1;
}

} // namespace twk::bench
