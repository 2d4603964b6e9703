// TempTree, and an empty data folder for every test: tests never see the user's or each
// other's files.
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace twk::test {

namespace {

std::filesystem::path make_temp_dir(const char* prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(buf.data());
}

// Every test starts with an empty data home: XDG_DATA_HOME points at one folder of this
// process's own, and it is emptied at each test's start and end, so a test never sees what an
// earlier one in the same process left behind (the suite also runs as one process). The path
// itself stays put: GLib reads it once per process, and the Trash tests go through GLib.
class DataHomePerTest : public ::testing::EmptyTestEventListener {
public:
    DataHomePerTest() : dir_(make_temp_dir("twk-data-")) {
        setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    }
    ~DataHomePerTest() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void OnTestStart(const ::testing::TestInfo&) override { empty(); }
    void OnTestEnd(const ::testing::TestInfo&) override { empty(); }

private:
    void empty() {
        std::error_code ec;
        std::vector<std::filesystem::path> inside;
        for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end;
             it.increment(ec))
            inside.push_back(it->path());
        for (const std::filesystem::path& p : inside) std::filesystem::remove_all(p, ec);
    }
    std::filesystem::path dir_;
};

// Made before main; the listener list owns it from then on and deletes it at the end.
const bool g_data_home_per_test = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DataHomePerTest);
    return true;
}();

// Removes a tree of any depth, also where its paths are too long for path-based removal and
// where a test took permissions away, holding two descriptors at most: down into the first
// sub-folder left, back up through "..".
void remove_tree(const std::filesystem::path& root) {
    chmod(root.c_str(), 0700);
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::vector<std::string> down; // names from the root to the folder at fd
    while (fd >= 0) {
        std::string sub;
        if (DIR* d = fdopendir(dup(fd))) {
            while (dirent* e = readdir(d)) {
                std::string_view n = e->d_name;
                if (n == "." || n == "..") continue;
                if (unlinkat(fd, e->d_name, 0) != 0 && sub.empty()) sub = e->d_name;
            }
            closedir(d);
        }
        if (!sub.empty()) {
            fchmodat(fd, sub.c_str(), 0700, 0);
            int child = openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            close(fd);
            fd = child;
            down.push_back(std::move(sub));
            continue;
        }
        if (down.empty()) {
            close(fd);
            break;
        }
        int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        if (parent >= 0) unlinkat(parent, down.back().c_str(), AT_REMOVEDIR);
        down.pop_back();
        fd = parent;
    }
    rmdir(root.c_str());
}

} // namespace

void make_folder_chain(const std::filesystem::path& under, int depth, const std::string& name,
                       u64 file_size) {
    std::filesystem::create_directories(under);
    int fd = open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0700);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    if (fd < 0) throw std::runtime_error("make_folder_chain failed");
    int leaf = openat(fd, "leaf.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> bytes(static_cast<std::size_t>(file_size), 'x');
    if (leaf >= 0) {
        if (!bytes.empty() && write(leaf, bytes.data(), bytes.size()) < 0) bytes.clear();
        close(leaf);
    }
    close(fd);
}

void put(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_pattern_file(const std::filesystem::path& p, u64 size, u8 seed) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(65536);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    while (size > 0) {
        std::size_t n = size < chunk.size() ? static_cast<std::size_t>(size) : chunk.size();
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
}

void set_mtime(const std::filesystem::path& p, i64 unix_seconds) {
    struct timespec times[2];
    times[0].tv_sec = unix_seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TempTree::TempTree() : root(make_temp_dir("twk-tree-")) {}

TempTree::TempTree(std::initializer_list<TreeItem> items) : TempTree() {
    for (const TreeItem& i : items) add(i);
}

TempTree::~TempTree() {
    remove_tree(root);
}

void TempTree::add(const TreeItem& item) {
    if (item.path.ends_with('/')) {
        std::filesystem::create_directories(root / item.path);
    } else {
        write_pattern_file(root / item.path, item.size);
    }
}

std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), root);
        if (it->is_symlink()) out[rel.string()] = "link:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel.string()] = "dir";
        else if (it->is_regular_file()) out[rel.string()] = bytes_of(it->path());
        else out[rel.string()] = "other";
    }
    return out;
}

} // namespace twk::test
