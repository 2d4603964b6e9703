// Archive and extract, timed by themselves (no project, no Trash).
#include "bench_archive.hpp"

#include "archive/version_archive.hpp"
#include "platform/clock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace twk::bench {

namespace {

int report(const Result<void>& r, double start) {
    const double seconds = platform::monotonic_seconds() - start;
    std::printf("%s\n", r ? "ok" : r.error().text.c_str());
    std::fprintf(stderr, "%.3f s\n", seconds);
    return r ? 0 : 1;
}

Result<void> archive(const std::string& dir, const std::string& zip, unsigned workers) {
    std::optional<platform::OpenFolder> folder = platform::open_folder_no_follow(dir);
    if (!folder) return sys_error(fmt::format("read {}", dir), errno ? errno : EIO);
    const int fd = ::open(zip.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return sys_error("create archive", errno);
    JobProgress progress;
    u64 count = 0;
    {
        ZipWriterOptions options;
        options.workers = workers;
        ZipWriter writer(fd, std::move(options));
        if (Result<void> r = zip_folder(writer, *folder, dir, "", progress, count); !r) return r;
        if (Result<void> r = writer.finish(); !r) return r;
    }
    return verify_archive(zip, count);
}

Result<void> extract(const std::string& zip, const std::string& dir) {
    bool opened = false;
    Result<ZipReader> reader = ZipReader::open(zip, &opened);
    if (!reader) return step_error(opened ? "read archive" : "open archive", reader.error().text);
    if (::mkdir(dir.c_str(), 0755) != 0) return sys_error("create folder", errno);
    std::optional<platform::OpenFolder> root = platform::open_folder_no_follow(dir);
    if (!root) return sys_error("create folder", errno ? errno : EIO);
    JobProgress progress;
    u64 skipped = 0;
    return extract_entries(reader.value(), *root, dir, progress, skipped);
}

} // namespace

int run_archive(int argc, char** args) {
    unsigned workers = 0;
    if (argc == 4 && std::strcmp(args[2], "--workers") == 0) {
        workers = static_cast<unsigned>(std::atoi(args[3]));
        argc = 2;
    }
    if (argc != 2) {
        std::fputs("usage: tarnwick_bench archive DIR ZIP [--workers N]\n", stderr);
        return 2;
    }
    const double start = platform::monotonic_seconds();
    return report(archive(args[0], args[1], workers), start);
}

int run_extract(int argc, char** args) {
    if (argc != 2) {
        std::fputs("usage: tarnwick_bench extract ZIP DIR\n", stderr);
        return 2;
    }
    const double start = platform::monotonic_seconds();
    return report(extract(args[0], args[1]), start);
}

} // namespace twk::bench
