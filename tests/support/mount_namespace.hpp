// Mounts for tests: a child process with a mount namespace of its own, so nothing mounted in it
// is seen outside or outlives it, and a bind mount undone at scope end.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace twk::test {

// Runs `body` in a forked child whose mounts are private to it and returns the text it gives.
// Nothing when the child cannot have such a namespace (not root, no capability), when `body`
// gives nothing (a mount it needed was refused), or when the child ends without an answer.
std::optional<std::string>
in_mount_namespace(const std::function<std::optional<std::string>()>& body);

// `from` bound onto `to` (a folder or a file), unmounted when the guard goes, whatever happened
// in between.
class BindMount {
public:
    BindMount(const std::filesystem::path& from, const std::filesystem::path& to);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool ok() const { return ok_; }

private:
    std::filesystem::path to_;
    bool ok_ = false;
};

} // namespace twk::test
