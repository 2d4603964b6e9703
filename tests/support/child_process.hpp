// Tests that need a process with fewer rights than the test's own, in a forked child.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace twk::test {

// Runs `body` in a forked child once `prepare` has succeeded there and returns the text `body`
// gives. Nothing when the child cannot be started, `prepare` fails, `body` gives nothing, or the
// child ends without an answer; a child still running after 120 s is ended, not the test run.
std::optional<std::string> in_child_process(const std::function<bool()>& prepare,
                                            const std::function<std::optional<std::string>()>& body);

// `body` in a child that cannot read what its permissions forbid: as root, the capabilities
// that pass over them are dropped first.
std::optional<std::string> without_read_override(const std::function<std::string()>& body);

// `body` in a child that can start no thread or process: its user's limit on them is 0. Root is
// not held by that limit, so as root the child first becomes the unprivileged user 65534.
std::optional<std::string> without_new_threads(const std::function<std::string()>& body);

} // namespace twk::test
