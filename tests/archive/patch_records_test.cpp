// Patch records: the exact bytes written, and one table of what the readers take and refuse,
// read whole, in pieces and a byte at a time.
#include "archive/patch_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <regex>
#include <string>

using namespace twk;

namespace {

constexpr u64 u64_max = std::numeric_limits<u64>::max();

// A source handing out `text` at most `piece` bytes per read.
JsonSource pieces(std::string_view text, std::size_t piece) {
    // The position lives inside the mutable lambda, so each call goes on where the last one
    // stopped. Only a view of the text is captured, so the string behind it must outlive the
    // reading.
    return [text, piece, at = std::size_t{0}](char* buf, std::size_t size) mutable
           -> Result<std::size_t> {
        // The position never passes the end, so the subtraction cannot wrap. Once all is handed
        // out n is 0, which is how the reader learns of the end.
        const std::size_t n = std::min({piece, size, text.size() - at});
        std::memcpy(buf, text.data() + at, n);
        at += n;
        return n;
    };
}

// The reading of `text` as a manifest (or as a hunk list), shown as what it writes back or as
// its message, so results of differently cut inputs compare as text.
std::string manifest_outcome(std::string_view text, std::size_t piece) {
    // Writing the manifest back turns any accepted spelling, such as reordered fields or
    // positional arrays, into one canonical text that a table row can name.
    Result<PatchManifest> m = read_patch_manifest(pieces(text, piece));
    if (!m) return "error: " + m.error().text;
    return write_patch_manifest(m.value()).value();
}

std::string hunks_outcome(std::string_view text, std::size_t piece) {
    // A piece of 0 selects the overload that reads a whole buffer. It could not be passed on to
    // pieces(), which would then report the end of input at once.
    Result<std::vector<Hunk>> h = piece == 0 ? read_hunks(text) : read_hunks(pieces(text, piece));
    if (!h) return "error: " + h.error().text;
    return write_hunks(h.value()).value();
}

} // namespace

TEST(PatchRecords, WritesCompactBytesThatReadBackEqual) {
    // The bytes are Python's json.dumps(separators=(",", ":"), ensure_ascii=False) of each.
    const PatchManifest text_entry{
        .schema = 1,
        .reference = "Game.003",
        .entries = {{"Config/Game.ini", PatchKind::Text, {11, 22}, 120}}};
    const PatchManifest empty{.schema = 1, .reference = "R", .entries = {}};
    // A removed file has no content to describe, so its hash and size are written as zeros and not
    // left out.
    const PatchManifest removed{
        .schema = 1, .reference = "R", .entries = {{"old.txt", PatchKind::Removed, {0, 0}, 0}}};
    // The extremes of the number types, 4294967295 for the schema and 18446744073709551615 for
    // hash and size, must come through digit for digit. A reader going through a double would
    // round the larger one.
    const PatchManifest wide{.schema = 4294967295,
                             .reference = "Spiel \xc3\x84/\xc3\xbc",
                             .entries = {{"a/b c.txt", PatchKind::Added, {u64_max, 1}, u64_max},
                                         {"x", PatchKind::Binary, {3, 4}, 5}}};
    // The rows hold references and views, so the manifests above have to stay alive as long as the
    // table.
    struct ManifestCase {
        const PatchManifest& manifest;
        std::string_view bytes;
    };
    // The row for the wide manifest begins with an ordinary literal because a raw one would keep
    // \xc3 as four characters. The expected text holds the non-ASCII letters as plain UTF-8 bytes
    // and leaves the slash without an escape.
    const ManifestCase manifests[] = {
        {text_entry, R"({"schema":1,"reference":"Game.003","entries":[{"rel":"Config/Game.ini",)"
                     R"("kind":"Text","hash":[11,22],"size":120}]})"},
        {empty, R"({"schema":1,"reference":"R","entries":[]})"},
        {removed, R"({"schema":1,"reference":"R","entries":[{"rel":"old.txt","kind":"Removed",)"
                  R"("hash":[0,0],"size":0}]})"},
        {wide, "{\"schema\":4294967295,\"reference\":\"Spiel \xc3\x84/\xc3\xbc\",\"entries\":"
               R"([{"rel":"a/b c.txt","kind":"Added","hash":[18446744073709551615,1],)"
               R"("size":18446744073709551615},{"rel":"x","kind":"Binary","hash":[3,4],)"
               R"("size":5}]})"},
    };
    for (const ManifestCase& c : manifests) {
        EXPECT_EQ(write_patch_manifest(c.manifest).value(), c.bytes);
        // Pieces of 5 bytes cut through keys, numbers and strings, so the reader must carry a
        // half-read token from one read to the next.
        Result<PatchManifest> back = read_patch_manifest(pieces(c.bytes, 5));
        ASSERT_TRUE(back.ok()) << back.error().text;
        EXPECT_EQ(back.value(), c.manifest) << c.bytes;
    }

    const std::vector<Hunk> second_line{{1, 1, {"new second line\n"}}};
    // A quote, a backslash, a tab, U+0001, U+007F, "/", U+2028 and a non-ASCII letter; then the
    // other short escapes, a control character without one, NUL, and an empty line.
    const std::vector<Hunk> escapes{{0,
                                     0,
                                     {"q\"b\\t\tu\x01"
                                      "d\x7f"
                                      "s/l\xe2\x80\xa8\xc3\xa9\n",
                                      std::string("\b\f\r\x1f\0", 5), ""}}};
    const std::vector<Hunk> none;
    struct HunksCase {
        const std::vector<Hunk>& hunks;
        std::string_view bytes;
    };
    const HunksCase lists[] = {
        {second_line, R"([{"start":1,"len":1,"lines":["new second line\n"]}])"},
        {escapes, R"([{"start":0,"len":0,"lines":["q\"b\\t\tu\u0001d)"
                  "\x7f"
                  "s/l\xe2\x80\xa8\xc3\xa9"
                  R"(\n","\b\f\r\u001f\u0000",""]}])"},
        {none, "[]"},
    };
    for (const HunksCase& c : lists) {
        EXPECT_EQ(write_hunks(c.hunks).value(), c.bytes);
        // The two overloads, one over a buffer and one over a source, must agree on the same
        // bytes; the source hands them out 3 at a time.
        Result<std::vector<Hunk>> from_buffer = read_hunks(c.bytes);
        Result<std::vector<Hunk>> from_source = read_hunks(pieces(c.bytes, 3));
        ASSERT_TRUE(from_buffer.ok() && from_source.ok()) << c.bytes;
        EXPECT_EQ(from_buffer.value(), c.hunks);
        EXPECT_EQ(from_source.value(), c.hunks);
    }
}

TEST(PatchRecords, WritersRefuseTextsNoReaderWouldTakeBack) {
    // A Linux file name may hold any bytes; stored, it would make the whole patch unreadable.
    PatchManifest m{.schema = 1, .reference = "R", .entries = {{"bad\xff.txt", PatchKind::Added}}};
    // The byte 0xff occurs nowhere in valid UTF-8, so the name cannot be written as a JSON string
    // that the reader accepts.
    EXPECT_FALSE(write_patch_manifest(m).ok());
    m.entries.clear();
    // 0xc3 opens a two-byte sequence and nothing follows it. The entries are cleared first so that
    // only the reference can cause the refusal.
    m.reference = "\xc3";
    EXPECT_FALSE(write_patch_manifest(m).ok());
    EXPECT_FALSE(write_hunks({{0, 0, {"ok\n", "\xed\xa0\x80\n"}}}).ok()); // an encoded surrogate
}

TEST(PatchRecords, KindNames) {
    for (PatchKind k : {PatchKind::Added, PatchKind::Removed, PatchKind::Text, PatchKind::Binary})
        EXPECT_EQ(patch_kind_from_name(patch_kind_name(k)).value(), k);
    // Names are matched exactly: a lower-case first letter is refused here and a trailing space
    // below. The message quotes the name as given and lists the accepted ones.
    EXPECT_EQ(patch_kind_from_name("binary").error().text,
              "unknown variant \"binary\", expected one of Added, Removed, Text, Binary");
    EXPECT_FALSE(patch_kind_from_name("Text ").ok());
}

TEST(PatchRecords, ReadersTakeAndRefuseByOneTable) {
    // n arrays around nothing, appended in place: GCC 12's bounds warning misfires at -O2 on
    // chains of string concatenations.
    auto nested = [](std::size_t n) {
        // For example, nested(2) gives "[[]]", so n is the depth the value adds to whatever it is
        // put into.
        std::string s(n, '[');
        s.append(n, ']');
        return s;
    };
    auto with_extra = [](const std::string& value) {
        // The value sits under a key that no field has, so the reader must parse and skip it, and
        // the manifest then writes back as empty_r. The object around it is depth 1: nested(127)
        // reaches depth 128 and is taken, nested(128) reaches 129 and is refused.
        std::string s = R"({"schema":1,"x":)";
        s += value;
        s += R"(,"reference":"R","entries":[]})";
        return s;
    };
    auto with_entry = [](std::string_view entry) {
        // The entry goes in as it stands, so a row can give an object, a positional array or
        // something of the wrong type.
        std::string s = R"({"schema":1,"reference":"R","entries":[)";
        s += entry;
        s += "]}";
        return s;
    };
    auto with_reference = [](std::string_view reference) {
        // The text lands between the quotes without being escaped, so escapes, broken UTF-8 and
        // control characters reach the reader just as the row spells them.
        std::string s = R"({"schema":1,"reference":")";
        s += reference;
        s += R"(","entries":[]})";
        return s;
    };
    auto hunk_extra = [](const std::string& value) {
        // The skipped value is two levels down, inside the list and the hunk object. So
        // nested(126) is the deepest one taken here, at 126 + 2 = 128, one less than in a
        // manifest.
        std::string s = R"([{"x":)";
        s += value;
        s += R"(,"start":0,"len":0,"lines":[]}])";
        return s;
    };
    // This is the writer's own form of the smallest manifest, so it serves both as input and as
    // the expected outcome of rows that differ from it only in spelling.
    const std::string empty_r = R"({"schema":1,"reference":"R","entries":[]})";
    const std::string one_entry =
        R"({"schema":1,"reference":"R","entries":[{"rel":"a.txt","kind":"Added","hash":[1,2],"size":3}]})";
    auto entry_with = [&](std::string_view field) {
        // The first three fields are valid and the row supplies the last, so a refusal can only
        // come from that field.
        std::string s = R"({"rel":"a.txt","kind":"Added","hash":[1,2],)";
        s += field;
        s += "}";
        return with_entry(s);
    };

    enum Reader { Manifest, Hunks };
    // A row names the reader, the input and one outcome. The same outcome is expected for every
    // way of cutting the input, so no row mentions pieces.
    struct Case {
        Reader reader;
        std::string text;
        // What it writes back once read, or "error: " and a part of the message.
        std::string outcome;
    };
    // Records may be objects in any field order or arrays of exactly the right length. Unknown
    // keys may repeat but known ones may not. Integers must be plain digits within range, so -0
    // and 1e3 are refused although their values would fit. The cut at 28 bytes falls right after
    // the comma behind "R", which gives an unexpected end, while a closing brace after a comma
    // gives a missing key. In the last manifest row the second "schema" fills columns 3 to 10, so
    // the place reported, column 11, is just past it.
    const Case cases[] = {
        {Manifest, R"({"entries":[],"schema":1,"reference":"R"})", empty_r},
        {Manifest, with_extra(R"({"a":[1,{"b":null,"b":-0.5e3}],"c":"\ud83d\ude00"})"), empty_r},
        {Manifest, R"({"x":1,"schema":1,"x":[2],"reference":"R","entries":[],"x":{}})", empty_r},
        {Manifest, R"({"schema":1,"schema":1,"reference":"R","entries":[]})",
         R"(error: duplicate field "schema")"},
        {Manifest, R"({"schema":1,"entries":[]})", R"(error: missing field "reference")"},
        {Manifest, R"({"entries":[]})", R"(error: missing field "schema")"},
        {Manifest, "{}", R"(error: missing field "schema")"},
        {Manifest, R"([1,"R",[]])", empty_r},
        {Manifest, R"([1,"R"])",
         "error: invalid length 2, expected struct PatchManifest with 3 elements"},
        {Manifest, R"([1,"R",[],[]])",
         "error: invalid length 4, expected struct PatchManifest with 3 elements"},
        {Manifest, "null", "error: invalid type: null, expected struct PatchManifest"},
        {Manifest, one_entry, one_entry},
        {Manifest, with_entry(R"(["a.txt","Added",[1,2],3])"), one_entry},
        {Manifest, with_entry(R"({"size":3,"hash":[1,2],"kind":"Added","rel":"a.txt","z":0})"),
         one_entry},
        {Manifest, with_entry(R"(["a.txt","Added"])"),
         "error: invalid length 2, expected struct PatchEntry with 4 elements"},
        {Manifest, with_entry(R"(["a.txt","Added",[1,2],3,4,5])"),
         "error: invalid length 6, expected struct PatchEntry with 4 elements"},
        {Manifest, with_entry(R"("a.txt")"),
         "error: invalid type: string, expected struct PatchEntry"},
        {Manifest, with_entry(R"({"rel":"a.txt","kind":"Added","size":3})"),
         R"(error: missing field "hash")"},
        {Manifest, with_entry(R"(["a.txt","text",[1,2],3])"),
         R"(error: unknown variant "text", expected one of Added, Removed, Text, Binary)"},
        {Manifest, with_entry(R"(["a.txt",{"Binary":null},[1,2],3])"),
         with_entry(R"({"rel":"a.txt","kind":"Binary","hash":[1,2],"size":3})")},
        {Manifest, with_entry(R"(["a.txt",{"Binary":1},[1,2],3])"),
         "error: invalid type: integer, expected null"},
        {Manifest, with_entry(R"(["a.txt",{"Bin":null},[1,2],3])"), "error: unknown variant"},
        {Manifest, with_entry(R"(["a.txt",{"Text":null,"Binary":null},[1,2],3])"),
         "error: invalid type: object of several keys, expected variant identifier"},
        {Manifest, with_entry(R"(["a.txt",{},[1,2],3])"),
         "error: invalid type: empty object, expected variant identifier"},
        {Manifest, with_entry(R"(["a.txt",2,[1,2],3])"),
         "error: invalid type: integer, expected variant identifier"},
        {Manifest, with_entry(R"(["a.txt","Added",[1,2,3],3])"),
         "error: invalid length 3, expected an array of 2 numbers"},
        {Manifest, with_entry(R"(["a.txt","Added",[1],3])"),
         "error: invalid length 1, expected an array of 2 numbers"},
        {Manifest, with_entry(R"(["a.txt","Added",{"first":1,"second":2},3])"),
         "error: invalid type: object, expected an array of 2 numbers"},
        {Manifest, entry_with(R"("size":-1)"), "error: invalid value: -1, expected u64"},
        {Manifest, entry_with(R"("size":1.5)"), "error: invalid value: 1.5, expected u64"},
        {Manifest, entry_with(R"("size":1e3)"), "error: invalid value: 1e3, expected u64"},
        {Manifest, entry_with(R"("size":-0)"), "error: invalid value: -0, expected u64"},
        {Manifest, entry_with(R"("size":18446744073709551616)"),
         "error: invalid value: 18446744073709551616, expected u64"},
        {Manifest, entry_with(R"("size":"3")"), "error: invalid type: string, expected u64"},
        {Manifest, entry_with(R"("size":18446744073709551615)"),
         with_entry(
             R"({"rel":"a.txt","kind":"Added","hash":[1,2],"size":18446744073709551615})")},
        {Manifest, R"({"schema":4294967295,"reference":"R","entries":[]})",
         R"({"schema":4294967295,"reference":"R","entries":[]})"},
        {Manifest, R"({"schema":4294967296,"reference":"R","entries":[]})",
         "error: invalid value: 4294967296, expected u32"},
        {Manifest, R"({"schema":1,"reference":"R","entries":{}})",
         "error: invalid type: object, expected an array of struct PatchEntry"},
        {Manifest, with_extra(nested(127)), empty_r}, // the top object is depth 1
        {Manifest, with_extra(nested(128)), "error: nested too deep"},
        {Manifest, empty_r + " {}", "error: trailing content"},
        {Manifest, empty_r + "x", "error: trailing content"},
        {Manifest, " \r\n\t" + empty_r + " \r\n\t ", empty_r},
        {Manifest, empty_r + "\f", "error: trailing content"},
        {Manifest, "\xEF\xBB\xBF" + empty_r, "error: unexpected character"},
        {Manifest, with_reference(R"(\ud800)"), "error: lone surrogate"},
        {Manifest, with_reference(R"(\udc00\ud800)"), "error: lone surrogate"},
        {Manifest, with_reference(R"(\ud800\u0041)"), "error: lone surrogate"},
        {Manifest, with_reference(R"(\ud83d\ude00 \u00e9\/)"),
         with_reference("\xF0\x9F\x98\x80 \xC3\xA9/")},
        {Manifest, with_reference("\xC3\x28"), "error: invalid UTF-8 in string"},
        {Manifest, with_reference("\xED\xA0\x80"), "error: invalid UTF-8 in string"},
        {Manifest, with_reference("\x01"), "error: control character in string"},
        {Manifest, with_reference(R"(\x)"), "error: bad escape"},
        {Manifest, with_reference(R"(\u12)"), "error: bad \\u escape"},
        {Manifest, "", "error: unexpected end"},
        {Manifest, empty_r.substr(0, 28), "error: unexpected end"},
        {Manifest, R"({"schema":1,"reference":"R)", "error: unterminated string"},
        {Manifest, R"({"schema":1,"reference":"R","entries":[],})", "error: expected a key"},
        {Manifest, "{\n  \"schema\": 1,\n  \"schema\": 1\n}",
         "error: duplicate field \"schema\" at line 3 column 11"},

        {Hunks, R"([{"start":1,"len":1,"lines":["x\n"]}])",
         R"([{"start":1,"len":1,"lines":["x\n"]}])"},
        {Hunks, R"([[1,1,["x\n"]],{"lines":[],"len":0,"start":9}])",
         R"([{"start":1,"len":1,"lines":["x\n"]},{"start":9,"len":0,"lines":[]}])"},
        {Hunks, "[[1,1]]", "error: invalid length 2, expected struct Hunk with 3 elements"},
        {Hunks, R"([{"start":1,"lines":[]}])", R"(error: missing field "len")"},
        {Hunks, R"([{"start":1,"len":0,"lines":[],"len":0}])", R"(error: duplicate field "len")"},
        {Hunks, R"({"start":1,"len":1,"lines":[]})",
         "error: invalid type: object, expected an array of struct Hunk"},
        {Hunks, "[1]", "error: invalid type: integer, expected struct Hunk"},
        {Hunks, R"([[1,1,["a",2]]])", "error: invalid type: integer, expected a string"},
        {Hunks, R"([[1,1,"a"]])", "error: invalid type: string, expected an array of strings"},
        {Hunks, R"([[-1,1,[]]])", "error: invalid value: -1, expected u64"},
        {Hunks, "[] []", "error: trailing content"},
        {Hunks, hunk_extra(nested(126)), R"([{"start":0,"len":0,"lines":[]}])"},
        {Hunks, hunk_extra(nested(127)), "error: nested too deep"},
    };
    // Most rows leave out the place of the error, so this pattern checks separately that every
    // refusal ends with one.
    const std::regex placed(R"( at line [0-9]+ column [0-9]+$)");
    for (const Case& c : cases) {
        auto outcome = [&](std::size_t piece) {
            return c.reader == Manifest ? manifest_outcome(c.text, piece)
                                        : hunks_outcome(c.text, piece);
        };
        // The uncut reading is the yardstick for the pieces below. A hunk list is read through the
        // buffer overload, a manifest through a source whose pieces may be as large as
        // json_chunk_bytes.
        const std::string whole = outcome(c.reader == Manifest ? json_chunk_bytes : 0);
        // The prefix decides what the row expects. If such an input were accepted, the outcome
        // would be written JSON without the message, and the search would fail.
        if (c.outcome.starts_with("error: ")) {
            EXPECT_NE(whole.find(c.outcome), std::string::npos) << c.text << "\n" << whole;
            EXPECT_TRUE(std::regex_search(whole, placed)) << whole;
        } else {
            // Accepted inputs are compared in full, since what is written back is the whole of
            // what was read.
            EXPECT_EQ(whole, c.outcome) << c.text;
        }
        // The cut of the input changes nothing, the place in a message included.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}})
            EXPECT_EQ(outcome(piece), whole) << c.text << " in pieces of " << piece;
    }
}

TEST(PatchRecords, AFailingSourceEndsTheReadWithItsText) {
    const std::string text = R"({"schema":1,"reference":"R","entries":[]})";
    // The counter tells the first read from the later ones and afterwards shows how often the
    // source was asked.
    std::size_t calls = 0;
    Result<PatchManifest> m =
        read_patch_manifest([&](char* buf, std::size_t) -> Result<std::size_t> {
            if (calls++ > 0) return Error{"read zip entry: CRC error"};
            // These 12 bytes are {"schema":1, up to and including the comma. The object is still
            // open, so the reader has to ask again and meets the failure.
            std::memcpy(buf, text.data(), 12);
            return std::size_t{12};
        });
    ASSERT_FALSE(m.ok());
    // The source's text is kept and the place added: 12 bytes were consumed, so the failure is at
    // column 13, counted from 1.
    EXPECT_EQ(m.error().text, "read zip entry: CRC error at line 1 column 13");
    EXPECT_EQ(calls, 2u); // nothing is asked of a source once it failed
}

TEST(PatchRecords, ReadersHoldOnlyWhatTheInputPaidFor) {
    // A hostile length or count cannot make a reader reserve ahead: a list grows by elements
    // read, and memory stays a small multiple of the input.
    std::string many = "[";
    for (int i = 0; i < 20000; ++i) many += R"([0,0,[]],)";
    // The last element has no comma after it and closes the list, which makes 20001 hunks in all.
    many += R"([0,0,[]]])";
    Result<std::vector<Hunk>> h = read_hunks(many);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.value().size(), 20001u);
    // Each hunk costs 9 bytes of input, so the bound allows about 144 bytes of list memory per
    // hunk. That leaves room for the spare capacity of a growing vector but not for a large
    // reservation made up front.
    EXPECT_LE(h.value().capacity() * sizeof(Hunk), 16 * many.size());
}

// What a restore takes from the reference is written after the entries, only when there is any,
// and read back; streamed to a taker, it is never kept. Older manifests read as before.
TEST(PatchRecords, TheUnchangedFilesAreAnOptionalListAfterTheEntries) {
    const PatchManifest m{.schema = 1,
                          .reference = "R",
                          .entries = {{"a.txt", PatchKind::Removed, {0, 0}, 0}},
                          .unchanged = {{"b/c.bin", {7, 8}, 9}, {"d", {1, 2}, 0}}};
    const std::string bytes =
        R"({"schema":1,"reference":"R","entries":[{"rel":"a.txt","kind":"Removed","hash":[0,0],)"
        R"("size":0}],"unchanged":[{"rel":"b/c.bin","hash":[7,8],"size":9},{"rel":"d","hash":[1,2],)"
        R"("size":0}]})";
    EXPECT_EQ(write_patch_manifest(m).value(), bytes);
    // With no taker given, the unchanged records are collected in the manifest itself, so the
    // whole value compares equal.
    EXPECT_EQ(read_patch_manifest(pieces(bytes, 7)).value(), m);
    std::vector<ReferenceFile> taken;
    // The taker receives each record by move and returns true to go on. What it takes is absent
    // from the returned manifest, as the checks below show, while the entries are still kept
    // there.
    Result<PatchManifest> streamed = read_patch_manifest(pieces(bytes, 7), [&](ReferenceFile&& f) {
        taken.push_back(std::move(f));
        return true;
    });
    ASSERT_TRUE(streamed.ok()) << streamed.error().text;
    EXPECT_TRUE(streamed.value().unchanged.empty());
    EXPECT_EQ(streamed.value().entries, m.entries);
    EXPECT_EQ(taken, m.unchanged);
    // The taker stops the reading.
    Result<PatchManifest> stopped =
        read_patch_manifest(pieces(bytes, 7), [](ReferenceFile&&) { return false; });
    ASSERT_FALSE(stopped.ok());
    // Finding the word at position 0 is a test for a prefix; the rest of the message is left open.
    EXPECT_EQ(stopped.error().text.rfind("stopped", 0), 0u);
    // Without the list, in either form, and with it in any member order.
    EXPECT_EQ(manifest_outcome(R"([1,"R",[]])", 64), R"({"schema":1,"reference":"R","entries":[]})");
    // Here the list comes first in the input and its record is a positional array; the writer puts
    // it back in last place with named fields.
    EXPECT_EQ(manifest_outcome(R"({"unchanged":[["x",[1,2],3]],"entries":[],"reference":"R","schema":1})", 64),
              R"({"schema":1,"reference":"R","entries":[],"unchanged":[{"rel":"x","hash":[1,2],"size":3}]})");
    EXPECT_NE(manifest_outcome(R"({"schema":1,"reference":"R","entries":[],"unchanged":{}})", 64)
                  .find("error: invalid type: object, expected an array of struct ReferenceFile"),
              std::string::npos);
}

// A manifest listing more files than a reader may hold is refused as it is read, whatever the
// size of its entry: the reading stops at the first record past the limit.
TEST(PatchRecords, AManifestListingTooManyFilesIsRefused) {
    // The real limit is pinned here, while the readings below pass a limit of 3, so that a few
    // records are enough to cross it.
    EXPECT_EQ(patch_manifest_list_limit, 1'000'000u);
    const std::string entry = R"({"rel":"a","kind":"Removed","hash":[0,0],"size":0})";
    const std::string file = R"({"rel":"b","hash":[0,0],"size":0})";
    // Both lists are built with the given number of identical records, with a comma before each
    // record but the first.
    auto manifest = [&](int entries, int unchanged) {
        std::string s = R"({"schema":1,"reference":"R","entries":[)";
        for (int i = 0; i < entries; ++i) s += (i ? "," : "") + entry;
        s += R"(],"unchanged":[)";
        for (int i = 0; i < unchanged; ++i) s += (i ? "," : "") + file;
        return s + "]}";
    };
    // Three entries and three unchanged files pass a limit of 3, so the two lists are not added
    // together. The empty second argument means no taker, so the unchanged files are kept and
    // count against the limit.
    EXPECT_TRUE(read_patch_manifest(pieces(manifest(3, 3), 9), {}, 3).ok());
    // One record too many in either list is enough, with the other list empty.
    for (const auto& [entries, unchanged] : {std::pair{4, 0}, std::pair{0, 4}}) {
        Result<PatchManifest> m = read_patch_manifest(pieces(manifest(entries, unchanged), 9), {}, 3);
        ASSERT_FALSE(m.ok());
        EXPECT_EQ(m.error().text.rfind("the manifest lists more than 3 files at line 1", 0), 0u)
            << m.error().text;
    }
    // Handed over one at a time, the unchanged records cost nothing kept.
    int seen = 0;
    // Five records pass the limit of 3 because a taker receives them. It counts each one and
    // always returns true, so it never stops the reading.
    EXPECT_TRUE(read_patch_manifest(pieces(manifest(0, 5), 9),
                                    [&](ReferenceFile&&) { return ++seen > 0; }, 3)
                    .ok());
    EXPECT_EQ(seen, 5);
}

// A hunk list is read one hunk at a time: a hunk's lines are bounded by the text it may make
// (an empty line counts one byte), the hunks by twice that, and a stop by the taker ends it.
TEST(PatchRecords, HunksReadOneAtATimeWithinTheirBounds) {
    std::vector<Hunk> got;
    // The two hunks use the two accepted forms, positional and named, and the limit of 100 bytes
    // is far above what they need.
    ASSERT_TRUE(read_hunks_each(pieces(R"([[0,1,["a\n"]],{"start":3,"len":0,"lines":[]}])", 4), 100,
                                [&](Hunk&& h) {
                                    got.push_back(std::move(h));
                                    return true;
                                })
                    .ok());
    EXPECT_EQ(got, (std::vector<Hunk>{{0, 1, {"a\n"}}, {3, 0, {}}}));

    struct Row {
        std::string text;
        std::string error;
    };
    // Eleven empty strings hold no text at all, but at one byte each they count 11 against the
    // limit of 10 used below.
    std::string empty_lines = R"([[0,0,[)";
    for (int i = 0; i < 11; ++i) empty_lines += i ? R"(,"")" : R"("")";
    empty_lines += "]]]";
    // These hunks neither delete nor insert, so the bound on lines never stops them. With a limit
    // of 10 the list may hold 2 * 10 + 1 = 21 of them, and the 22nd is refused.
    std::string no_ops = "[";
    for (int i = 0; i < 22; ++i) no_ops += i ? ",[0,0,[]]" : "[0,0,[]]";
    no_ops += "]";
    // The first text is 11 characters long, one past the limit of 10. The row marked "stopped"
    // breaks no bound; its error comes from the taker alone.
    const Row rows[] = {
        {R"([[0,0,["0123456789A"]]])", "a hunk holds more than 10 bytes of lines"},
        {empty_lines, "a hunk holds more than 10 bytes of lines"},
        {no_ops, "the list holds more than 21 hunks"},
        {R"([[0,0,[]],[1,0,[]]])", "stopped"},
        {R"([[0,0,[]]] x)", "trailing content"},
    };
    for (const Row& r : rows) {
        int seen = 0;
        // Only for the "stopped" row does the taker count: it accepts the first hunk and refuses
        // the second. For the other rows the left side is already true, so the refusal must come
        // from the reader.
        Result<void> res = read_hunks_each(pieces(r.text, 5), 10, [&](Hunk&&) {
            return r.error != "stopped" || ++seen < 2;
        });
        ASSERT_FALSE(res.ok()) << r.text;
        // The expected text must open the message; whatever follows it, such as a place, is shown
        // on failure but not compared.
        EXPECT_EQ(res.error().text.rfind(r.error, 0), 0u) << r.text << ": " << res.error().text;
    }
}
