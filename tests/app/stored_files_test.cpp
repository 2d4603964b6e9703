// settings.bin and recent.txt as files on disk: a file larger than its reader takes is damaged
// and is not read, whatever it holds.
#include "app/recent.hpp"
#include "app/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace twk;

TEST(StoredFiles, AFileLargerThanItsReaderTakesReadsAsDamaged) {
    struct Row {
        const char* what;
        std::filesystem::path path;
        std::size_t limit;
        char fill; // every byte of the file
        bool (*read_as_damaged)();
    };
    const Row rows[] = {
        {"settings.bin", *settings_file_path(), settings_file_limit, '\0',
         [] { return Settings::load() == Settings{}; }},
        {"recent.txt", *recent_file_path(), recent_file_limit, '\n',
         [] { return read_recent_file().empty(); }},
    };
    for (const Row& row : rows) {
        std::filesystem::create_directories(row.path.parent_path());
        for (std::size_t size : {row.limit, row.limit + 1}) {
            {
                std::ofstream out(row.path, std::ios::binary | std::ios::trunc);
                std::string chunk(1 << 16, row.fill);
                for (std::size_t left = size; left > 0;) {
                    std::size_t n = std::min(left, chunk.size());
                    out.write(chunk.data(), static_cast<std::streamsize>(n));
                    left -= n;
                }
                // One line at the very end, so a list read whole would not be empty.
                if (row.fill == '\n') {
                    out.seekp(-2, std::ios::end);
                    out.write("/x", 2);
                }
            }
            // Zeros decode as settings with tracking off; "/x" is a recent folder.
            EXPECT_EQ(row.read_as_damaged(), size > row.limit) << row.what << " " << size;
        }
    }
}
