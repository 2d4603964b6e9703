// The zip writer and reader: the exact bytes of every header, the Zip64 records where counts and
// offsets need them and nowhere else, the size refusal, the same archive from one thread or
// eight, and every archive read back by libzip and tested by Info-ZIP's unzip.
#include "archive/zip_reader.hpp"
#include "archive/zip_writer.hpp"

#include "core/content_hash.hpp"
#include "platform/fs.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace twk;
namespace fs = std::filesystem;

namespace {

// Appends the lowest byte first, so le(0x04034b50, 4) gives the bytes 50 4b 03 04, "PK\x03\x04".
// Bits above the requested width are dropped without notice: le(65536, 2) would give two zero
// bytes, so the caller picks a width that holds the value. Eight bytes is the most a u64 can be
// shifted for.
std::string le(u64 v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// The inverse of le: it starts at the last byte and shifts down to the first, so the bytes 50 4b
// 03 04 read as 0x04034b50. There is no bounds check, so at + bytes must lie within the string;
// the tests check sizes or derive offsets from the layout first.
u64 get(const std::string& s, std::size_t at, int bytes) {
    u64 v = 0;
    // The cast to u8 comes before the widening: a plain char of 0x80 or more may be negative, and
    // its sign bits would overwrite the higher bytes of v.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<u8>(s[at + i]);
    return v;
}

// The raw Deflate stream zlib makes of `data` at level 6 in one go.
std::string deflate_once(const std::string& data) {
    z_stream z{};
    // Negative window bits ask zlib for a bare Deflate stream with no zlib header or checksum,
    // which is the form a zip entry holds.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The output must take the whole stream in a single call: deflate with Z_FINISH returns
    // Z_STREAM_END only if it never runs out of room. The string is cut to total_out afterwards.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Declared here because an earlier test calls it, while its definition stands beside the
// hand-built archives further down. The reopened unnamed namespace is the same one within this
// translation unit.
std::string outcome(Result<ZipEntryStream> s, std::size_t piece);

// The raw Deflate stream the writer makes of an entry it compresses whole: libdeflate's at
// level 6, or the two-byte stream of an empty entry.
std::string deflate_whole(const std::string& data) {
    // The length is given because the literal holds a NUL that would otherwise end it. The bits
    // are 1 for the last block, 01 for the fixed codes and seven zeros for the end-of-block code:
    // ten bits in two bytes, 03 00.
    if (data.empty()) return std::string("\x03\x00", 2);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
    // The bound sizes the buffer for the worst case, so the call cannot return 0 for lack of room;
    // the result is the length the string is then cut to.
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

u32 crc_of(const std::string& data) {
    return static_cast<u32>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Creates the file and hands its descriptor over to the writer. The result of create_file is
// dereferenced at once, so the path's folder must exist and be writable. Tests may pass the same
// path again, as the loop over claimed sizes does.
ZipWriter writer_to(const fs::path& p, ZipWriterOptions options = {}) {
    platform::WriteFile fd = *platform::create_file(p, platform::NewFile::Truncate);
    EXPECT_GE(fd.fd(), 0);
    return ZipWriter(std::move(fd), std::move(options));
}

// The C++ standard fixes the sequence of mt19937, so a seed gives the same bytes on each run and
// platform. Taking the low eight bits of each draw leaves nothing for Deflate to shorten, which
// the size limit tests depend on.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Text that compresses, but not to nothing: words drawn at random.
std::string text_bytes(std::size_t n, unsigned seed) {
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ",
                                  "eta\n", "theta ", "iota ", "kappa "};
    // The remainder of a raw draw picks the word, not a standard distribution, whose results may
    // differ between library implementations.
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 10];
    // The last word may overshoot, so it is cut to make the length exact; tests at block
    // boundaries need 131072 and 131073 bytes precisely.
    s.resize(n);
    return s;
}

bool unzip_accepts(const fs::path& zip) {
    std::optional<test::CommandOutput> r = test::run_command({"unzip", "-t", "-q", zip.string()});
    // A command that gives no result counts as a refusal as well, so a machine without unzip fails
    // these tests instead of passing them unexamined.
    return r && r->exit_code == 0;
}

// What a test expects of one entry. The defaulted comparison lets whole vectors be compared in one
// check, which covers order, names, the NUL flag and contents together.
struct ReadBack {
    std::string name;
    bool has_nul = false;
    std::string bytes;
    bool operator==(const ReadBack&) const = default;
};

// Reads all entries in directory order through open_entry. Since it returns a value it can't use
// the ASSERT macros, which need a void function; a failed open is recorded and gives an empty
// vector, which then fails the caller's own comparison too.
std::vector<ReadBack> read_back(const fs::path& zip) {
    Result<ZipReader> r = ZipReader::open(zip);
    EXPECT_TRUE(r.ok()) << r.error().text;
    if (!r) return {};
    std::vector<ReadBack> out;
    for (u64 i = 0; i < r.value().count(); ++i) {
        Result<ZipEntryInfo> info = r.value().entry(i);
        EXPECT_TRUE(info.ok());
        Result<ZipEntryStream> s = r.value().open_entry(i);
        EXPECT_TRUE(s.ok()) << s.error().text;
        ReadBack b{info.value().name, info.value().has_nul, {}};
        char buf[8192];
        for (;;) {
            Result<std::size_t> n = s.value().read(buf, sizeof buf);
            EXPECT_TRUE(n.ok()) << n.error().text;
            // Zero bytes mean the end of the entry. A failed read must leave the loop as well, or
            // it would go on reading a failed stream.
            if (!n || n.value() == 0) break;
            b.bytes.append(buf, n.value());
        }
        // Compares the size the directory records with the bytes that really came out, so a wrong
        // size field shows up even where the data is right.
        EXPECT_EQ(info.value().size, b.bytes.size());
        out.push_back(std::move(b));
    }
    return out;
}

} // namespace

// Builds the expected archive by hand, field by field, and compares the whole file, so one byte
// too many or a changed default fails it. The inner scope destroys the writer before the file is
// read.
TEST(ZipWriter, WritesEveryHeaderFieldExactly) {
    test::TempTree t;
    const std::string a = "hello, hello, hello\n";
    const std::string b; // empty
    const std::string name_b = "sub/\xc3\xa9t\xc3\xa9.bin";
    {
        ZipWriter w = writer_to(t.path("x.zip"));
        ASSERT_TRUE(w.add_bytes("a.txt", a).ok());
        ASSERT_TRUE(w.add_bytes(name_b, b).ok());
        ASSERT_TRUE(w.finish().ok());
    }
    // A local header of 30 bytes, then the name and the data. Sizes and CRC-32 stand in the header
    // itself, with no record after the data. The date 0x21 is day 1, month 1 (1 << 5) and year 0
    // counted from 1980, so no clock time enters the archive.
    const auto local = [](const std::string& name, const std::string& data, u16 flags) {
        return le(0x04034b50, 4) + le(20, 2) + le(flags, 2) + le(8, 2) + le(0, 2) + le(0x21, 2) +
               le(crc_of(data), 4) + le(deflate_whole(data).size(), 4) + le(data.size(), 4) +
               le(name.size(), 2) + le(0, 2) + name + deflate_whole(data);
    };
    // The directory's header, 46 bytes and the name. In 0x032D the high byte 3 says Unix and the
    // low byte 45 says version 4.5, while the version needed stays 20. The upper half of
    // 0x81A40000 is the Unix mode 0100644, a regular file.
    const auto central = [](const std::string& name, const std::string& data, u16 flags,
                            u64 offset) {
        return le(0x02014b50, 4) + le(0x032D, 2) + le(20, 2) + le(flags, 2) + le(8, 2) +
               le(0, 2) + le(0x21, 2) + le(crc_of(data), 4) + le(deflate_whole(data).size(), 4) +
               le(data.size(), 4) + le(name.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) +
               le(0, 2) + le(0x81A40000, 4) + le(offset, 4) + name;
    };
    const std::string la = local("a.txt", a, 0);
    // Flag 0x0800 marks the name as UTF-8. It is expected here because the name has bytes outside
    // ASCII, and not for "a.txt".
    const std::string lb = local(name_b, b, 0x0800);
    // The second entry begins where the first local header, name and data end, so its offset is
    // la.size(): 30 + 5 + the compressed length.
    const std::string dir = central("a.txt", a, 0, 0) + central(name_b, b, 0x0800, la.size());
    const std::string end = le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(2, 2) + le(2, 2) +
                            le(dir.size(), 4) + le(la.size() + lb.size(), 4) + le(0, 2);
    // Confirms the literal that deflate_whole returns for empty data against zlib's own output, so
    // the expected bytes above do not rest on a constant alone.
    EXPECT_EQ(deflate_once(b), std::string("\x03\x00", 2));
    EXPECT_EQ(file_bytes(t.path("x.zip")), la + lb + dir + end);
    EXPECT_TRUE(unzip_accepts(t.path("x.zip")));
    EXPECT_EQ(read_back(t.path("x.zip")),
              (std::vector<ReadBack>{{"a.txt", false, a}, {name_b, false, b}}));
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
    test::TempTree t;
    {
        ZipWriter w = writer_to(t.path("e.zip"));
        ASSERT_TRUE(w.finish().ok());
    }
    // The 4-byte signature and 18 zero bytes make the 22-byte end record: counts, directory size,
    // directory offset and comment length are all zero.
    EXPECT_EQ(file_bytes(t.path("e.zip")), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // unzip finds nothing to test and says so with its warning status, 1, not an error (2 and up).
    std::optional<test::CommandOutput> u = test::run_command({"unzip", "-t", "-q", t.path("e.zip").string()});
    ASSERT_TRUE(u);
    EXPECT_EQ(u->exit_code, 1);
    Result<ZipReader> r = ZipReader::open(t.path("e.zip"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.value().count(), 0u);
}

// Tests the two counts around the 16-bit limit. With 65,535 entries the count field holds its true
// value, 0xFFFF, and no Zip64 record may appear; with 65,536 the same 0xFFFF is a marker and the
// real count moves to the Zip64 record.
TEST(ZipWriter, Zip64EndRecordsFromTheEntryThatNeedsThem) {
    test::TempTree t;
    for (const u64 n : {u64{65'535}, u64{65'536}}) {
        const fs::path p = t.path(std::to_string(n) + ".zip");
        {
            ZipWriter w = writer_to(p);
            // Five hex digits keep the names equally long and distinct, which the offset
            // arithmetic below needs.
            for (u64 i = 0; i < n; ++i) ASSERT_TRUE(w.add_bytes(fmt::format("{:05x}", i), "").ok());
            ASSERT_TRUE(w.finish().ok());
        }
        const std::string z = file_bytes(p);
        // Each entry: a local header with its 5-byte name and 2 bytes of data, a directory one.
        const u64 dir_offset = n * (30 + 5 + 2);
        const u64 dir_size = n * (46 + 5);
        const bool zip64 = n > 65'535;
        // For 65,536 entries this is 2,424,832 + 3,342,336 + 22 + 76 = 5,767,266 bytes. It is an
        // ASSERT because the reads below index the string by offsets counted from this layout.
        ASSERT_EQ(z.size(), dir_offset + dir_size + 22 + (zip64 ? 56 + 20 : 0));
        const std::size_t end = z.size() - 22;
        EXPECT_EQ(get(z, end, 4), 0x06054b50u);
        // Passes for both counts: a true 65,535 and the marker for 65,536 look alike, so the size
        // check and the signature checks are what tell the cases apart.
        EXPECT_EQ(get(z, end + 8, 2), 0xFFFFu);
        EXPECT_EQ(get(z, end + 10, 2), 0xFFFFu);
        // Size and offset still fit 32 bits, so they keep their true values even beside the Zip64
        // record; a field is replaced by the marker only when it overflows itself.
        EXPECT_EQ(get(z, end + 12, 4), dir_size);
        EXPECT_EQ(get(z, end + 16, 4), dir_offset);
        if (zip64) {
            const std::size_t rec = dir_offset + dir_size;
            // The record states its own length as 44, since the 4-byte signature and the 8-byte
            // length field are not counted: 56 - 12.
            EXPECT_EQ(z.substr(rec, 56), le(0x06064b50, 4) + le(44, 8) + le(0x032D, 2) +
                                             le(45, 2) + le(0, 4) + le(0, 4) + le(n, 8) +
                                             le(n, 8) + le(dir_size, 8) + le(dir_offset, 8));
            // The locator stands between the Zip64 record and the end record and holds the
            // record's offset, so a reader can step back from the end of the file to find it.
            EXPECT_EQ(z.substr(rec + 56, 20),
                      le(0x07064b50, 4) + le(0, 4) + le(rec, 8) + le(1, 4));
        } else {
            // A locator would start 20 bytes before the end record. Without Zip64 these bytes
            // belong to the last directory header.
            EXPECT_NE(get(z, end - 20, 4), 0x07064b50u);
        }
        EXPECT_TRUE(unzip_accepts(p)) << n;
        Result<ZipReader> r = ZipReader::open(p);
        ASSERT_TRUE(r.ok()) << r.error().text;
        ASSERT_EQ(r.value().count(), n);
        // Reads the last entry, not the first: index 65,535 is where a count or index kept in 16
        // bits would go wrong.
        EXPECT_EQ(r.value().entry(n - 1).value().name, fmt::format("{:05x}", n - 1));
    }
}

// Lowering the offset limit to 200 reaches the Zip64 offset path with an archive of a few hundred
// bytes instead of 4 GiB. The first entry starts at 0 and stays plain; its 300 random bytes push
// the second entry and the directory past the limit.
TEST(ZipWriter, EntryPastTheOffsetLimitCarriesItsOffsetInAZip64Extra) {
    test::TempTree t;
    const std::string first = random_bytes(300, 1);
    ZipWriterOptions o;
    o.limits.offset = 200;
    {
        ZipWriter w = writer_to(t.path("far.zip"), o);
        ASSERT_TRUE(w.add_bytes("first.bin", first).ok());
        ASSERT_TRUE(w.add_bytes("second.txt", "second").ok());
        ASSERT_TRUE(w.finish().ok());
    }
    const std::string z = file_bytes(t.path("far.zip"));
    // Local header, 9 bytes of name and the first entry's data come before the second; the same
    // sum with a 10-byte name then gives the directory's start.
    const u64 second_at = 30 + 9 + deflate_whole(first).size();
    const u64 dir_offset = second_at + 30 + 10 + deflate_whole("second").size();
    // The first entry's header is plain; the second's names 4.5 and holds only its offset.
    const std::size_t c1 = dir_offset, c2 = dir_offset + 46 + 9;
    EXPECT_EQ(get(z, c1 + 6, 2), 20u);
    EXPECT_EQ(get(z, c1 + 30, 2), 0u);
    EXPECT_EQ(get(z, c1 + 42, 4), 0u);
    EXPECT_EQ(get(z, c2 + 6, 2), 45u);
    // The second entry's sizes are below their own limit, so they stay in the 32-bit fields and
    // must not be repeated in the extra field.
    EXPECT_EQ(get(z, c2 + 20, 4), deflate_whole("second").size());
    EXPECT_EQ(get(z, c2 + 24, 4), 6u);
    EXPECT_EQ(get(z, c2 + 30, 2), 12u);
    // The marker tells a reader to take the offset from the Zip64 extra field, checked next: id 1,
    // length 8 and the real offset, 12 bytes in all.
    EXPECT_EQ(get(z, c2 + 42, 4), 0xFFFFFFFFu);
    EXPECT_EQ(z.substr(c2 + 46 + 10, 12), le(1, 2) + le(8, 2) + le(second_at, 8));
    // The directory starts past the limit too: its offset is in the Zip64 end record only.
    const u64 dir_size = 46 + 9 + 46 + 10 + 12;
    const std::size_t rec = dir_offset + dir_size;
    EXPECT_EQ(get(z, rec, 4), 0x06064b50u);
    // The directory offset is the last 8 bytes of the 56-byte record, hence 48. The end record's
    // own field holds the marker, while its count and directory size keep their true values.
    EXPECT_EQ(get(z, rec + 48, 8), dir_offset);
    const std::size_t end = z.size() - 22;
    EXPECT_EQ(get(z, end + 10, 2), 2u);
    EXPECT_EQ(get(z, end + 12, 4), dir_size);
    EXPECT_EQ(get(z, end + 16, 4), 0xFFFFFFFFu);
    EXPECT_TRUE(unzip_accepts(t.path("far.zip")));
    EXPECT_EQ(read_back(t.path("far.zip")),
              (std::vector<ReadBack>{{"first.bin", false, first}, {"second.txt", false, "second"}}));
}

// Sets the limit to 1000 bytes and crosses it at both points where it applies: the length before
// compression and the length after. The three writers differ in which call reports the refusal,
// and so in the prefix of the message.
TEST(ZipWriter, RefusesEntriesPastTheSizeLimit) {
    test::TempTree t;
    ZipWriterOptions o;
    o.limits.entry_size = 1000;
    const std::string refusal = zip_size_refusal(1000);
    {
        // Too long before compression: refused as its bytes are copied; the writer stays failed.
        ZipWriter w = writer_to(t.path("a.zip"), o);
        // Exactly 1000 bytes is still allowed; the refusal starts at 1001.
        ASSERT_TRUE(w.add_bytes("ok.txt", std::string(1000, 'a')).ok());
        EXPECT_EQ(w.add_bytes("big.txt", std::string(1001, 'a')).error().text,
                  "write entry: " + refusal);
        // One harmless byte gets the same text again, and so does finish: after a failure the
        // writer repeats its first error and does not write an archive with an entry missing.
        EXPECT_EQ(w.add_bytes("next.txt", "x").error().text, "write entry: " + refusal);
        EXPECT_EQ(w.finish().error().text, "write entry: " + refusal);
    }
    {
        // Too long only once compressed: refused when the entry closes, through the next
        // entry or the archive's end.
        // (Whether the next entry's start or the end finds it depends on when the first one was
        // compressed; the message is the same.)
        ZipWriter w = writer_to(t.path("b.zip"), o);
        // Passes the check on the input, then outgrows the limit: noise does not shrink, and
        // Deflate adds its own block header on top of the 1000 bytes.
        ASSERT_TRUE(w.add_bytes("noise.bin", random_bytes(1000, 2)).ok());
        Result<void> r = w.add_bytes("after.txt", "x");
        // finish is called only if the second add succeeded, so that r holds the first failure,
        // whichever call met it.
        if (r) r = w.finish();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, "zip entry: " + refusal);
    }
    {
        ZipWriter w = writer_to(t.path("c.zip"), o);
        ASSERT_TRUE(w.add_bytes("noise.bin", random_bytes(1000, 2)).ok());
        // Here no other entry follows, so finish itself closes the noise entry and its own prefix
        // goes on the message.
        EXPECT_EQ(w.finish().error().text, "finish archive: " + refusal);
    }
}

// The number of workers must not show in the output. The same files go through a writer with one
// worker and one with eight, and the two archives must match byte for byte, whatever order the
// threads end in.
TEST(ZipWriter, SameBytesFromOneThreadAndEight) {
    test::TempTree t;
    // Files of zero, one and many blocks, text and noise, so blocks lean on the ones before.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"big.txt", text_bytes(1'300'000, 3)},     {"empty", ""},
        {"noise.bin", random_bytes(400'000, 4)},   {"small.txt", "small\n"},
        {"d/edge.txt", text_bytes(128 * 1024, 5)}, {"d/edge1.txt", text_bytes(128 * 1024 + 1, 6)},
    };
    fs::create_directories(t.path("src/d"));
    for (const auto& [name, bytes] : files) put_bytes(t.path("src/" + name), bytes);
    std::string archives[2];
    const unsigned workers[2] = {1, 8};
    for (int k = 0; k < 2; ++k) {
        const fs::path p = t.path(fmt::format("w{}.zip", workers[k]));
        u64 stored = 0;
        // Declared before the writer, because the callback refers to it and may run for as long as
        // the writer lives.
        std::vector<u64> sizes;
        ZipWriterOptions o;
        o.workers = workers[k];
        o.on_stored = [&](u64 size) { sizes.push_back(size); };
        ZipWriter w = writer_to(p, o);
        for (const auto& [name, bytes] : files) {
            std::optional<platform::ReadOnlyFile> f =
                platform::open_regular_file_no_follow(t.path("src/" + name));
            ASSERT_TRUE(f);
            // The size is taken before the file is moved from. Inside the braces below it would be
            // read after the move, since a braced list is evaluated from left to right.
            const u64 size = f->stamp().size;
            ASSERT_TRUE(
                w.add_file(name, {std::make_shared<platform::ReadOnlyFile>(std::move(*f)), size})
                    .ok());
            ++stored;
        }
        ASSERT_TRUE(w.finish().ok());
        EXPECT_EQ(w.entries(), stored);
        std::vector<u64> expected;
        for (const auto& f : files) expected.push_back(f.second.size());
        // The callback reports uncompressed sizes in the order the entries were added, even with
        // eight workers; finish must have returned before they are compared.
        EXPECT_EQ(sizes, expected);
        archives[k] = file_bytes(p);
        EXPECT_TRUE(unzip_accepts(p));
        std::vector<ReadBack> back = read_back(p);
        ASSERT_EQ(back.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(back[i].name, files[i].first);
            // Compared with == inside EXPECT_TRUE so that a failure prints the file's name and not
            // a megabyte of data.
            EXPECT_TRUE(back[i].bytes == files[i].second) << files[i].first;
        }
    }
    EXPECT_TRUE(archives[0] == archives[1]);
    // Cut into blocks, the text still compresses about as well as in one stream.
    const std::string whole = deflate_once(files[0].second);
    // Offset 18 in the first local header is the compressed size of big.txt. Up to 1 % more than a
    // single zlib stream is accepted, which blocks compressed with no knowledge of the text before
    // them could exceed.
    EXPECT_LT(get(archives[0], 18, 4), whole.size() + whole.size() / 100);
}

// Entries on both sides of the sizes that decide how an entry is compressed (whole, or in
// blocks that join into one stream) and how it is read by offset (inflated whole, or as it is
// read): every one reads back byte for byte by libzip and by offset, and unzip tests them all.
TEST(ZipWriter, EntriesOnEitherSideOfTheWholeSizesReadBackExactly) {
    test::TempTree t;
    constexpr std::size_t mib = 1024 * 1024;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one", "1"},
        {"block.txt", text_bytes(128 * 1024, 11)},
        {"under.bin", random_bytes(mib - 1, 12)},
        {"whole.txt", text_bytes(mib, 13)},
        {"over.txt", text_bytes(mib + 1, 14)},
        {"mixed.bin", text_bytes(2 * mib, 15) + random_bytes(mib + 5, 16)},
        {"large.txt", text_bytes(4 * mib + 1, 17)},
    };
    fs::create_directories(t.path("src"));
    ZipWriterOptions o;
    o.workers = 3;
    {
        ZipWriter w = writer_to(t.path("x.zip"), o);
        for (const auto& [name, bytes] : files) {
            put_bytes(t.path("src/" + name), bytes);
            std::optional<platform::ReadOnlyFile> f =
                platform::open_regular_file_no_follow(t.path("src/" + name));
            ASSERT_TRUE(f);
            // The claimed size comes from the contents in memory, which were written to disk just
            // before; a mismatch with the file would fail the entry.
            ASSERT_TRUE(
                w.add_file(name, {std::make_shared<platform::ReadOnlyFile>(std::move(*f)),
                                  bytes.size()})
                    .ok());
        }
        ASSERT_TRUE(w.finish().ok());
    }
    EXPECT_TRUE(unzip_accepts(t.path("x.zip")));
    const std::vector<ReadBack> back = read_back(t.path("x.zip"));
    ASSERT_EQ(back.size(), files.size());
    Result<ZipReader> r = ZipReader::open(t.path("x.zip"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    const std::string z = file_bytes(t.path("x.zip"));
    // Position of the current local header. It advances by 30, the name and the compressed size,
    // which holds because these local headers carry no extra field.
    u64 at = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first);
        EXPECT_EQ(back[i].name, files[i].first);
        EXPECT_TRUE(back[i].bytes == files[i].second);
        std::optional<ZipEntryData> data = r.value().entry_data(i);
        ASSERT_TRUE(data);
        // 7 bytes never lines up with a power of two, so the stream has to stop and resume inside
        // its buffers; 8192 is the ordinary case. Both must give the same count and CRC-32.
        for (const std::size_t piece : {std::size_t{8192}, std::size_t{7}})
            EXPECT_EQ(outcome(r.value().open_entry_data(*data), piece),
                      fmt::format("{} bytes, CRC-32 {:08x}", files[i].second.size(),
                                  crc_of(files[i].second)));
        // Each entry near one zlib stream of it at the same level (libdeflate's level 6 makes
        // this very repetitive text some 6 % larger, source code half a per cent).
        const u64 compressed = get(z, at + 18, 4);
        const std::size_t one_stream = deflate_once(files[i].second).size();
        // The 8 spare bytes are for the tiny entries, where a tenth rounds to nothing: an empty
        // entry is 2 bytes in zlib, so up to 10 pass.
        EXPECT_LE(compressed, one_stream + one_stream / 10 + 8);
        at += 30 + files[i].first.size() + compressed;
    }
}

// Observers get an entry's uncompressed bytes as the writer reads them, so a caller can hash a
// file without reading it twice. The test checks the order and the sizes of the pieces, and that
// wait is a point where all of them have been delivered.
TEST(ZipWriter, ObserversSeeEachEntrysBytesInOrderBeforeWaitReturns) {
    test::TempTree t;
    const std::vector<std::string> contents = {text_bytes(3 * 128 * 1024 + 5, 8), "",
                                               random_bytes(128 * 1024, 9), "tiny"};
    std::vector<std::shared_ptr<const platform::ReadOnlyFile>> files;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        put_bytes(t.path(fmt::format("f{}", i)), contents[i]);
        std::optional<platform::ReadOnlyFile> f =
            platform::open_regular_file_no_follow(t.path(fmt::format("f{}", i)));
        ASSERT_TRUE(f);
        files.push_back(std::make_shared<const platform::ReadOnlyFile>(std::move(*f)));
    }
    ZipWriterOptions o;
    o.workers = 4;
    ZipWriter w = writer_to(t.path("x.zip"), o);
    // These vectors get their full length before the first entry is added and are not resized
    // later. Each observer touches only the element of its own index, so entries handled at the
    // same time do not share data.
    std::vector<std::string> seen(contents.size());
    std::vector<std::vector<std::size_t>> pieces(contents.size());
    std::vector<ContentHasher> hashes(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // The index is captured by copy because the observer can run after the loop has moved on;
        // a reference would then name the wrong entry or a dead variable.
        ASSERT_TRUE(w.add_file(fmt::format("f{}", i), {files[i], contents[i].size()},
                               [&, i](std::span<const u8> piece) {
                                   seen[i].append(reinterpret_cast<const char*>(piece.data()),
                                                  piece.size());
                                   pieces[i].push_back(piece.size());
                                   hashes[i].write(piece);
                               })
                        .ok());
    }
    ASSERT_TRUE(w.wait().ok());
    // Every entry is in before wait returns: the hashes are complete while entries may follow.
    for (std::size_t i = 0; i < contents.size(); ++i) {
        EXPECT_TRUE(seen[i] == contents[i]) << i;
        EXPECT_EQ(hashes[i].finish(),
                  content_hash(std::span<const u8>(reinterpret_cast<const u8*>(contents[i].data()),
                                                   contents[i].size())));
    }
    // The first file is 3 * 131072 + 5 bytes, so its last piece is the 5-byte rest. A file of
    // exactly 131072 bytes gives one piece and no empty one after it.
    EXPECT_EQ(pieces[0], (std::vector<std::size_t>{131072, 131072, 131072, 5}));
    // An empty file still calls its observer once, with an empty piece, so a caller can rely on at
    // least one call per entry.
    EXPECT_EQ(pieces[1], (std::vector<std::size_t>{0}));
    EXPECT_EQ(pieces[2], (std::vector<std::size_t>{131072}));
    // wait drains the entries but does not close the archive: more can be added, and finish is
    // still needed to write the directory.
    ASSERT_TRUE(w.add_bytes("after", "more").ok());
    ASSERT_TRUE(w.finish().ok());
    std::vector<ReadBack> back = read_back(t.path("x.zip"));
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[4].bytes, "more");
}

// The file stays at 1000 bytes and the claimed size differs instead, which looks the same to the
// writer. 999 leaves a byte over, 1001 falls one short, and 400,000 ends the file far before the
// claim, which spans several 131072-byte blocks.
TEST(ZipWriter, FileThatChangesSizeWhileReadFails) {
    test::TempTree t;
    put_bytes(t.path("f"), text_bytes(1000, 7));
    for (const u64 claimed : {u64{999}, u64{1001}, u64{400'000}}) {
        ZipWriter w = writer_to(t.path("x.zip"));
        std::optional<platform::ReadOnlyFile> f = platform::open_regular_file_no_follow(t.path("f"));
        ASSERT_TRUE(f);
        Result<void> r =
            w.add_file("f", {std::make_shared<platform::ReadOnlyFile>(std::move(*f)), claimed});
        // The read may happen in add_file or later, so the failure is accepted from either call.
        if (r) r = w.finish();
        ASSERT_FALSE(r.ok()) << claimed;
        EXPECT_EQ(r.error().text, claimed < 1000 ? "write entry: the file became longer while it was read"
                                                 : "write entry: the file became shorter while it was read");
    }
}

TEST(ZipReader, DamagedCrcFailsAtTheEntrysEnd) {
    test::TempTree t;
    const std::string data = text_bytes(50'000, 8);
    {
        ZipWriter w = writer_to(t.path("x.zip"));
        ASSERT_TRUE(w.add_bytes("x.txt", data).ok());
        ASSERT_TRUE(w.finish().ok());
    }
    std::string z = file_bytes(t.path("x.zip"));
    // The end record is the last 22 bytes because the writer adds no comment; its field at 16 is
    // the directory's offset.
    const std::size_t dir = get(z, z.size() - 22 + 16, 4);
    z[14] = static_cast<char>(z[14] ^ 1);      // the local header's CRC-32
    // The same bit is flipped in both headers, so they still agree with each other and only the
    // check against the data can fail.
    z[dir + 16] = static_cast<char>(z[dir + 16] ^ 1); // the directory's
    put_bytes(t.path("x.zip"), z);
    Result<ZipReader> r = ZipReader::open(t.path("x.zip"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    Result<ZipEntryStream> s = r.value().open_entry(0);
    // Opening must still succeed: the CRC-32 can be judged only once all the bytes have been read.
    ASSERT_TRUE(s.ok());
    std::string got;
    // Keeps a failed read apart from a normal end, since both leave the loop; a stream that ended
    // quietly would leave it empty.
    std::optional<Error> failed;
    char buf[8192];
    for (;;) {
        Result<std::size_t> n = s.value().read(buf, sizeof buf);
        if (!n) {
            failed = n.error();
            break;
        }
        if (n.value() == 0) break;
        got.append(buf, n.value());
    }
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->text.find("CRC"), std::string::npos) << failed->text;
    EXPECT_FALSE(unzip_accepts(t.path("x.zip")));
}

TEST(ZipReader, TellsNulNamesAndFailuresApart) {
    test::TempTree t;
    {
        ZipWriter w = writer_to(t.path("n.zip"));
        // The length 12 counts the NUL: 3 + 1 + 8. Without it the name would stop at "nul".
        ASSERT_TRUE(w.add_bytes(std::string("nul\0name.txt", 12), "a").ok());
        ASSERT_TRUE(w.add_bytes("nul name.txt", "b").ok());
        ASSERT_TRUE(w.finish().ok());
    }
    Result<ZipReader> r = ZipReader::open(t.path("n.zip"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_EQ(r.value().count(), 2u);
    EXPECT_TRUE(r.value().entry(0).value().has_nul);
    EXPECT_FALSE(r.value().entry(1).value().has_nul);
    EXPECT_EQ(r.value().entry(1).value().name, "nul name.txt");

    // Starts as true so that the false below must come from the call. It is false for a missing
    // file and for a symbolic link, which is not followed, and true for a file that opened but is
    // no archive, so callers can tell the failures apart.
    bool opened = true;
    EXPECT_FALSE(ZipReader::open(t.path("missing.zip"), &opened).ok());
    EXPECT_FALSE(opened);
    fs::create_symlink(t.path("n.zip"), t.path("link.zip"));
    EXPECT_FALSE(ZipReader::open(t.path("link.zip"), &opened).ok());
    EXPECT_FALSE(opened);
    put_bytes(t.path("junk.zip"), "this is no archive at all, not even close to one");
    Result<ZipReader> junk = ZipReader::open(t.path("junk.zip"), &opened);
    ASSERT_FALSE(junk.ok());
    EXPECT_TRUE(opened);
    EXPECT_FALSE(junk.error().text.empty());
}

TEST(ZipEntryName, FolderEntriesEndInEitherSeparator) {
    EXPECT_TRUE(is_folder_entry_name("docs/"));
    EXPECT_TRUE(is_folder_entry_name("x\\"));
    EXPECT_FALSE(is_folder_entry_name("docs"));
    // An empty name has no last character to look at and must give false.
    EXPECT_FALSE(is_folder_entry_name(""));
}

namespace {

// One entry of a hand-built archive: what its headers say and the bytes stored.
struct RawEntry {
    std::string name;
    u16 method = 8;
    std::string stored;
    u32 crc = 0;
    u64 size = 0;
    // Goes into the local header alone; the directory states no extra field. A reader that
    // computed the data's start from the directory would therefore land inside this field.
    std::string local_extra;
    // All ones means not set, so that 0 remains a value a test can ask for.
    u64 compressed = ~u64{0}; // the stored bytes' length unless set
};

// The archive's bytes: each local header (with the same sizes and CRC as the directory), its
// data, then the directory and the end record.
std::string raw_archive(const std::vector<RawEntry>& entries) {
    std::string z, dir;
    for (const RawEntry& e : entries) {
        const u64 comp = e.compressed == ~u64{0} ? e.stored.size() : e.compressed;
        // The run of fields from the method to the name's length is the same in both headers, so
        // the lies a test puts there agree and can't be noticed by comparing the headers.
        const std::string fields = le(e.method, 2) + le(0, 2) + le(0x21, 2) + le(e.crc, 4) +
                                   le(comp, 4) + le(e.size, 4) + le(e.name.size(), 2);
        // The directory header must be built before z grows: z.size() is at this moment the offset
        // of the entry's local header.
        dir += le(0x02014b50, 4) + le(0x0314, 2) + le(20, 2) + le(0, 2) + fields + le(0, 2) +
               le(0, 2) + le(0, 2) + le(0, 2) + le(0x81A40000, 4) + le(z.size(), 4) + e.name;
        z += le(0x04034b50, 4) + le(20, 2) + le(0, 2) + fields + le(e.local_extra.size(), 2) +
             e.name + e.local_extra + e.stored;
    }
    // Taken before the directory is appended, as the end record needs the place where it begins.
    const u64 at = z.size();
    z += dir + le(0x06054b50, 4) + le(0, 4) + le(entries.size(), 2) + le(entries.size(), 2) +
         le(dir.size(), 4) + le(at, 4) + le(0, 2);
    return z;
}

// What reading an entry gave: the count and CRC-32 of its bytes, or where it failed and with
// what text.
std::string outcome(Result<ZipEntryStream> s, std::size_t piece) {
    if (!s) return "open: " + s.error().text;
    std::string got;
    std::vector<char> buf(piece);
    for (;;) {
        Result<std::size_t> n = s.value().read(buf.data(), buf.size());
        if (!n) return fmt::format("read: {} after {} bytes", n.error().text, got.size());
        if (n.value() == 0) return fmt::format("{} bytes, CRC-32 {:08x}", got.size(), crc_of(got));
        got.append(buf.data(), n.value());
    }
}

} // namespace

// Runs the same entries through open_entry, which is libzip's way, and open_entry_data, which
// reads by offset, and demands the same outcome. The expected text for broken entries is whatever
// libzip gives, so a new case needs just a line in the table.
TEST(ZipReader, ReadsByOffsetAsLibzipReads) {
    test::TempTree t;
    const std::string text = text_bytes(100'000, 3);
    const std::string packed = deflate_once(text);
    const std::string noise = random_bytes(200'000, 4); // stored in several pieces
    const std::string small = "seven b";
    const u32 crc = crc_of(text);
    // Sound entries come first, then wrong CRCs and sizes, cut or foreign data, and extra fields
    // of 40, 200 and 40,000 bytes that move the data's start. "bad extra" announces 40 bytes but
    // has 2, and the last two claim more compressed bytes than the file holds.
    std::vector<RawEntry> entries = {
        {.name = "deflated", .stored = packed, .crc = crc, .size = text.size()},
        {.name = "deflated noise", .stored = deflate_once(noise), .crc = crc_of(noise),
         .size = noise.size()},
        {.name = "stored noise", .method = 0, .stored = noise, .crc = crc_of(noise),
         .size = noise.size()},
        {.name = "stored", .method = 0, .stored = small, .crc = crc_of(small), .size = 7},
        {.name = "empty", .method = 0, .stored = "", .crc = 0, .size = 0},
        {.name = "empty deflated", .stored = deflate_once(""), .crc = 0, .size = 0},
        {.name = "crc", .stored = packed, .crc = crc ^ 1, .size = text.size()},
        {.name = "stored crc", .method = 0, .stored = small, .crc = crc_of(small) ^ 1, .size = 7},
        {.name = "size larger", .stored = packed, .crc = crc, .size = text.size() + 1},
        {.name = "size smaller", .stored = packed, .crc = crc, .size = text.size() - 1},
        {.name = "cut short", .stored = packed.substr(0, packed.size() / 2), .crc = crc,
         .size = text.size()},
        {.name = "not deflate", .stored = std::string(64, '\xff'), .crc = 0, .size = 64},
        {.name = "stored sizes differ", .method = 0, .stored = small, .crc = crc_of(small),
         .size = 9},
        {.name = "stored sizes and crc differ", .method = 0, .stored = small,
         .crc = crc_of(small) ^ 1, .size = 9},
        {.name = "stored, sizes differ the other way", .method = 0, .stored = small,
         .crc = crc_of(small), .size = 3},
        {.name = "empty with a crc", .method = 0, .stored = "", .crc = 5, .size = 0},
        {.name = "stored nothing, sized", .method = 0, .stored = "", .crc = 5, .size = 9},
        {.name = "empty deflated with a crc", .stored = deflate_once(""), .crc = 5, .size = 0},
        {.name = "nothing stored", .stored = "", .crc = crc, .size = text.size()},
        {.name = "local extra", .stored = packed, .crc = crc, .size = text.size(),
         .local_extra = le(0xcafe, 2) + le(36, 2) + std::string(36, 'x')},
        {.name = "longer local extra", .stored = packed, .crc = crc, .size = text.size(),
         .local_extra = le(0xcafe, 2) + le(196, 2) + std::string(196, 'x')},
        {.name = "local extra past the first piece", .method = 0, .stored = small,
         .crc = crc_of(small), .size = 7,
         .local_extra = le(0xcafe, 2) + le(39'996, 2) + std::string(39'996, 'x')},
        {.name = "trailing bytes", .stored = packed + "junk", .crc = crc, .size = text.size()},
        {.name = "bad extra", .method = 0, .stored = small, .crc = crc_of(small), .size = 7,
         .local_extra = le(0xcafe, 2) + le(40, 2) + "xy"},
        {.name = "past the end", .method = 0, .stored = small, .crc = crc_of(small), .size = 7,
         .compressed = 5'000'000},
        {.name = "deflated past the end", .stored = packed, .crc = crc, .size = text.size(),
         .compressed = 5'000'000},
    };
    put_bytes(t.path("raw.zip"), raw_archive(entries));
    Result<ZipReader> r = ZipReader::open(t.path("raw.zip"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_EQ(r.value().count(), entries.size());
    for (u64 i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        std::optional<ZipEntryData> data = r.value().entry_data(i);
        ASSERT_TRUE(data);
        for (const std::size_t piece : {std::size_t{8192}, std::size_t{7}}) {
            const std::string want = outcome(r.value().open_entry(i), piece);
            EXPECT_EQ(outcome(r.value().open_entry_data(*data), piece), want);
            if (i == 0) {
                // Pins the first entry to a known result; otherwise two readers failing in the
                // same way would pass the comparison.
                EXPECT_EQ(want, fmt::format("{} bytes, CRC-32 {:08x}", text.size(), crc));
            }
        }
    }

    // Another method is left to libzip.
    put_bytes(t.path("lzma.zip"),
              raw_archive({{.name = "x", .method = 14, .stored = "abc", .crc = 1, .size = 3}}));
    Result<ZipReader> lzma = ZipReader::open(t.path("lzma.zip"));
    ASSERT_TRUE(lzma.ok()) << lzma.error().text;
    // An empty result is how entry_data says that an entry can't be read by offset, so the caller
    // has to use open_entry instead.
    EXPECT_FALSE(lzma.value().entry_data(0));
}

// The recorded size is a hard limit on what a reader hands out, which keeps an entry of a few
// stored bytes from filling memory. Both readers must stop at it, for deflated and stored data
// alike.
TEST(ZipReader, NoEntryGivesMoreThanTheArchiveRecordsForIt) {
    test::TempTree t;
    // A hostile archive's entries whose data holds more than their headers say, the CRC-32
    // matching the whole data so that only the size lies.
    const std::string zeros(1 << 20, '\0');
    const std::string small = "seven b";
    const std::vector<RawEntry> entries = {
        {.name = "inflates to 1 MiB", .stored = deflate_once(zeros), .crc = crc_of(zeros),
         .size = 10},
        {.name = "inflates one byte more", .stored = deflate_once(small), .crc = crc_of(small),
         .size = 6},
        {.name = "recorded as empty", .stored = deflate_once(small), .crc = crc_of(small),
         .size = 0},
        {.name = "stored, more than recorded", .method = 0, .stored = small,
         .crc = crc_of(small), .size = 3},
    };
    put_bytes(t.path("lying.zip"), raw_archive(entries));
    Result<ZipReader> r = ZipReader::open(t.path("lying.zip"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    for (u64 i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        std::optional<ZipEntryData> data = r.value().entry_data(i);
        ASSERT_TRUE(data);
        // A 64 KiB buffer has room for more than is recorded, and a 1-byte buffer reaches the
        // limit exactly at the end of a read.
        for (const std::size_t piece : {std::size_t{1} << 16, std::size_t{1}}) {
            // The first entry must give its 10 recorded bytes and then fail. As outcome counts
            // only bytes from successful reads, a reader has to deliver them before it reports the
            // overrun; the entry recorded as empty fails after 0 bytes.
            const std::string want =
                fmt::format("read: {} after {} bytes", zip_entry_overrun_text, entries[i].size);
            EXPECT_EQ(outcome(r.value().open_entry(i), piece), want);
            EXPECT_EQ(outcome(r.value().open_entry_data(*data), piece), want);
        }
    }
}
