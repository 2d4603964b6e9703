/*
 * Tests two pure functions for telling copies of a file apart: one reduces a file name to a key
 * that its copies share, the other scores a path so that the copy with the lowest score is the one
 * to keep. Both are driven by tables of inputs and expected results. For the score, the tables
 * give the parts and a small formula puts them together.
 */
#include "dups/name_key.hpp"

#include <gtest/gtest.h>

using namespace twk;

// Copy marks are taken off repeatedly from both ends of the stem, and the extension is put back.
// "Report - Copy (3).pdf" loses " (3)", then " - Copy", and "x_1_2.txt" loses "_2", then "_1". A
// mark that does not fit exactly, such as "(1a)" or "()", stays.
TEST(SimplifyFileName, Table) {
    struct Case {
        const char* name;
        const char* key;
        // True once a number after "_" or "-" was removed, since it may belong to the real name:
        // "2023-10-05.png" shrinks to "2023.png". Numbers in brackets do not set it.
        bool uncertain;
    } cases[] = {
        {"Report.PDF", "report.pdf", false},
        {"Copy of Report.pdf", "report.pdf", false},
        {"Report (2).pdf", "report.pdf", false},
        {"Report (Copy).pdf", "report.pdf", false},
        {"Report (another copy).pdf", "report.pdf", false},
        {"Report - Copy (3).pdf", "report.pdf", false},
        {"Report copy.pdf", "report.pdf", false},
        {"Report_2.pdf", "report.pdf", true},
        {"IMG_0042.JPG", "img.jpg", true},
        {"2023-10-05.png", "2023.png", true},
        {"Report_copy.pdf", "report_copy.pdf", false},
        {"Report ().pdf", "report ().pdf", false},
        {".gitignore", ".gitignore", false},
        {"archive.tar.gz", "archive.tar.gz", false},
        {"notes.old version", "notes.old version", false},
        {"R\xC3\xA9sum\xC3\xA9.TXT", "r\xC3\xA9sum\xC3\xA9.txt", false},
        {"a.", "a.", false},
        {"data.backup2024", "data.backup2024", false},
        {"Copy of copy of x.txt", "x.txt", false},
        {"Copy ofx.txt", "copy ofx.txt", false},
        {"x (1) (2).txt", "x.txt", false},
        {"x (1a).txt", "x (1a).txt", false},
        {"x_1_2.txt", "x.txt", true},
        {"x_1b.txt", "x_1b.txt", false},
        {"x-.txt", "x-.txt", false},
        {"x - Copy - Copy.txt", "x.txt", false},
        {"\xC3\x84.txt", "\xC3\x84.txt", false}, // Ä stays: only ASCII is lower-cased
        {"x (1)_2.txt", "x.txt", true},
        {"x (2)a (1b).txt", "x (2)a (1b).txt", false}, // only the last "(" is looked at
        {"x_2 (1).txt", "x.txt", true},
        // Unicode white space (a no-break space, an ideographic space) is trimmed too.
        {"\xC2\xA0Report\xE3\x80\x80.pdf", "report.pdf", false},
        {"Report (2) .pdf", "report.pdf", false},
    };
    for (const Case& c : cases) {
        NameKey k = simplify_file_name(c.name);
        EXPECT_EQ(k.key, c.key) << c.name;
        EXPECT_EQ(k.uncertain, c.uncertain) << c.name;
    }
}

namespace {

// For "/data/photos/a.jpg" with mtime 0: 4 components give 20 and 18 bytes give 0.9, so 20.9. A
// later mtime lowers the score, by 1.7 for 1'700'000'000.
double expected(double words, double components, std::size_t text_bytes, u64 mtime) {
    return ((words + 5 * components) + 0.05 * static_cast<double>(text_bytes)) -
           0.000000001 * static_cast<double>(mtime);
}

} // namespace

TEST(KeepScore, Table) {
    struct Case {
        const char* path;
        u64 mtime;
        // 1000 for each listed word found in the path, so 2000 where two of them match.
        double words;
        // The root "/" counts as one, and so does the file name.
        double components;
    } cases[] = {
        {"/data/photos/a.jpg", 0, 0, 4},
        {"/data/BACKUP/a.jpg", 0, 1000, 4},  // words ignore case
        {"/data/backups/a.jpg", 0, 2000, 4}, // "backups" holds "backup"
        {"/data/archives/a.jpg", 0, 2000, 4},
        {"/data/copies/a.jpg", 0, 1000, 4},     // "copie" once, no "copy"
        {"/data/New Folder/a.jpg", 0, 1000, 4}, // "old" inside "folder"
        {"/data/backups/old/a.jpg", 0, 3000, 5},
        {"/home/u/Templates/a.jpg", 0, 1000, 5},                // "temp"
        {"/home/u/.local/share/Trash/files/a.jpg", 0, 1000, 8}, // the Trash
        {"/home/u/.Trash-1000/a.jpg", 0, 1000, 5},
        {"/x/\xE2\x84\xAA"
         "ache/a",
         0, 0, 4}, // Kelvin sign: "kache", no word
        {"/x/CACHE/a", 1'700'000'000, 1000, 4},
    };
    for (const Case& c : cases) {
        std::string lower;
        for (char ch : std::string(c.path)) lower += (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
        // The length that counts is that of the lower-cased path. ASCII letters keep theirs, but
        // the Kelvin sign goes from 3 bytes to 1, so its 12-byte path scores as 10.
        std::size_t bytes = std::string_view(c.path).find("\xE2\x84\xAA") != std::string_view::npos
                                ? lower.size() - 2 // the sign lower-cases to a 1-byte "k"
                                : lower.size();
        EXPECT_DOUBLE_EQ(keep_score(c.path, c.mtime),
                         expected(c.words, c.components, bytes, c.mtime))
            << c.path;
    }
}

// Mtime only settles near ties: in the first pair it makes 18.95 against 19.05. In the second, ten
// components and 40 bytes come to 52, far below the 1015.65 of the short path with "backup" in it.
TEST(KeepScore, TheCopyToKeep) {
    // Same length, depth and words: the newer copy wins.
    EXPECT_LT(keep_score("/data/a/x.txt", 1'700'000'000),
              keep_score("/data/b/x.txt", 1'600'000'000));
    // One word outweighs depth and length.
    EXPECT_LT(keep_score("/a/very/deep/tree/with/a/long/name/x.txt", 0),
              keep_score("/backup/x.txt", 0));
    // The live file beats its twin in the Trash.
    EXPECT_LT(keep_score("/home/u/Documents/x.txt", 0),
              keep_score("/home/u/.local/share/Trash/files/x.txt", 0));
}
