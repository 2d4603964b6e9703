// The projects panel's rows read on a job thread: the list file and each project read there,
// one reading at a time, the newest request read next, the rows of the last reading kept.
#include "projects/project_rows_job.hpp"

#include "platform/fs.hpp"
#include "projects/project_json.hpp"
#include "projects/project_list.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// Holds every reading until released, and records the list files of the readings that
// started. A reading's one row is named after its list file.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::vector<fs::path> started;

    std::vector<ProjectListRow> read(const fs::path& list_file) {
        std::unique_lock lock(m);
        started.push_back(list_file);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        return {{.folder = list_file, .name = list_file.string()}};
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
    ProjectRowsReader reader([&](const fs::path& file) { return gate.read(file); });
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
    EXPECT_EQ(gate.started, (std::vector<fs::path>{"/a", "/c"}));
}

TEST(ProjectRowsReader, AReadingThatThrowsLeavesNoRows) {
    ProjectRowsReader reader([](const fs::path&) -> std::vector<ProjectListRow> {
        throw std::runtime_error("stuck");
    });
    reader.request({"/a"});
    reader.wait();
    EXPECT_FALSE(reader.poll());
    EXPECT_FALSE(reader.busy());
}

TEST(ProjectRowsReader, TheJobThreadReadsTheListFileAndEveryProject) {
    TempTree t;
    ASSERT_TRUE(write_project_json(t.path("one"), {.schema = 1, .name = "One"}));
    const fs::path list = t.path("list.bin");
    const std::vector<u8> bytes = encode_project_list({t.path("one"), t.path("gone")});
    ASSERT_TRUE(platform::write_file(list, bytes.data(), bytes.size()));

    ProjectRowsReader reader;
    reader.request(list);
    reader.wait();
    std::optional<std::vector<ProjectListRow>> rows = reader.poll();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].name, "One");
    EXPECT_EQ((*rows)[1].name, "gone");
    EXPECT_EQ((*rows)[1].note, broken_project_note);

    // A list file that is not there reads as an empty list.
    reader.request(t.path("missing.bin"));
    reader.wait();
    rows = reader.poll();
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
}
