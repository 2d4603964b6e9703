// Mounts for tests, in a namespace of a child process.
#include "support/mount_namespace.hpp"
#include "support/child_process.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace twk::test {

std::optional<std::string>
in_mount_namespace(const std::function<std::optional<std::string>()>& body) {
    auto private_mounts = [] {
        // A new namespace copies the propagation of its mounts, so they are made private
        // recursively; under a shared root, later mounts would otherwise spread back outside.
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    };
    return in_child_process(private_mounts, body);
}

BindMount::BindMount(const std::filesystem::path& from, const std::filesystem::path& to)
    : to_(to), ok_(mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0) {}

BindMount::~BindMount() {
    // Only a mount made here is undone. MNT_DETACH lets it go even while something still uses it.
    if (ok_) umount2(to_.c_str(), MNT_DETACH);
}

} // namespace twk::test
