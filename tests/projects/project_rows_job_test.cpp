// The projects panel's rows read on a job thread: one reading at a time, the newest request
// read next, the rows of the last reading kept.
#include "projects/project_rows_job.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace twk;

namespace {

// Holds every reading until released, and counts the readings that started.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::vector<std::vector<std::string>> started;

    std::vector<ProjectListRow> read(const std::vector<std::string>& keys) {
        std::unique_lock lock(m);
        started.push_back(keys);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        std::vector<ProjectListRow> rows;
        for (const std::string& k : keys) rows.push_back({.folder = k, .name = k});
        return rows;
    }
    void wait_started(std::size_t n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started.size() >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

std::vector<std::string> names(const std::vector<ProjectListRow>& rows) {
    std::vector<std::string> out;
    for (const ProjectListRow& r : rows) out.push_back(r.name);
    return out;
}

} // namespace

TEST(ProjectRowsReader, OneReadingAtATimeAndTheNewestRequestNext) {
    Gate gate;
    ProjectRowsReader reader([&](const std::vector<std::string>& k) { return gate.read(k); });
    EXPECT_FALSE(reader.poll());
    reader.request({"/a"});
    gate.wait_started(1);
    EXPECT_TRUE(reader.busy());
    EXPECT_FALSE(reader.poll()); // still reading
    reader.request({"/b"});
    reader.request({"/c"}); // replaces /b, which is never read
    gate.release();
    reader.wait();
    std::optional<std::vector<ProjectListRow>> first = reader.poll();
    ASSERT_TRUE(first);
    EXPECT_EQ(names(*first), std::vector<std::string>{"/a"});
    EXPECT_TRUE(reader.busy()); // the waiting request started
    reader.wait();
    std::optional<std::vector<ProjectListRow>> second = reader.poll();
    ASSERT_TRUE(second);
    EXPECT_EQ(names(*second), std::vector<std::string>{"/c"});
    EXPECT_FALSE(reader.busy());
    EXPECT_FALSE(reader.poll());
    std::lock_guard lock(gate.m);
    EXPECT_EQ(gate.started, (std::vector<std::vector<std::string>>{{"/a"}, {"/c"}}));
}

TEST(ProjectRowsReader, AReadingThatThrowsLeavesNoRows) {
    ProjectRowsReader reader([](const std::vector<std::string>&) -> std::vector<ProjectListRow> {
        throw std::runtime_error("stuck");
    });
    reader.request({"/a"});
    reader.wait();
    EXPECT_FALSE(reader.poll());
    EXPECT_FALSE(reader.busy());
}
