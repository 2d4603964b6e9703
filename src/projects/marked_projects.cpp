// Stand-in for the search of marked versioned projects: finds none.
#include "projects/marked_projects.hpp"

namespace twk {

std::vector<MarkedProject> find_marked_projects(const std::filesystem::path&, const Node&) {
    return {};
}

} // namespace twk
