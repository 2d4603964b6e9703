// The bench's folder comparison refuses a side that is no folder instead of measuring nothing.
#include "bench_compare.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace twk;

TEST(BenchCompare, ASideThatIsNoFolderFailsWithItsReason) {
    test::TempTree t{{"A/f.bin", 10}, {"B/f.bin", 12}, {"file.bin", 3}};
    struct Case {
        std::string a, b;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {t.path("A"), t.path("MISSING"), 1,
         "tarnwick_bench compare: " + t.path("MISSING").string() +
             ": This folder does not exist.\n"},
        {t.path("file.bin"), t.path("B"), 1,
         "tarnwick_bench compare: " + t.path("file.bin").string() +
             ": This is a file, not a folder.\n"},
        {t.path("A"), t.path("B"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " " + c.b);
        std::vector<std::string> args{c.a, c.b};
        std::vector<char*> argv{args[0].data(), args[1].data()};
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int status = bench::run_compare(2, argv.data());
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err, c.err);
        // A comparison that ran reports what it found; a refused one prints no figures.
        EXPECT_EQ(out.find("only_a=") != std::string::npos, c.status == 0) << out;
    }
}
