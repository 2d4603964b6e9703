// Navigation: history entries, entering folders of a loaded tree, Up, Back and Forward, and the
// arguments that reopen the current view after a restart.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "core/paths.hpp"

namespace twk {

namespace {

// The loaded tree and viewed folder of a folder view, or nothing on other pages.
struct TreeView {
    // Both pointers borrow from the page, so they hold only until the page is replaced.
    const Node* tree;
    // Writable, so that enter_folder can change the viewed folder in place.
    IndexPath* index_path;
};

// The longest prefix of `path` that still names a folder of `tree`.
IndexPath nearest_valid_folder(const Node& tree, const IndexPath& path) {
    // For {2, 0, 5}, where child 2 is a folder but its child 0 is a file, the result is {2}. An
    // empty result is the root, which is valid for every tree.
    IndexPath out;
    const Node* n = &tree;
    for (u32 i : path) {
        if (i >= n->children.size() || !n->children[i].is_dir) break;
        n = &n->children[i];
        out.push_back(i);
    }
    return out;
}

// The names on disk along a path that fits the tree; none when it does not.
std::vector<std::string> names_if_fits(const Node& tree, const IndexPath& path) {
    // The path is checked before its names are read. An empty result makes resolve_location fall
    // back to the indices alone.
    if (!try_node_at_path(tree, path)) return {};
    return names_along(tree, path);
}

// A folder scan holds its tree through a pointer and a comparison holds it by value; both become a
// plain pointer here, so navigation treats them alike.
std::optional<TreeView> tree_view(Page& page) {
    if (auto* v = std::get_if<page::ScanView>(&page))
        return TreeView{v->tree.get(), &v->index_path};
    if (auto* v = std::get_if<page::CompareView>(&page)) return TreeView{&v->tree, &v->index_path};
    return std::nullopt;
}

} // namespace

// An index is only a position among children and may mean another folder once the tree has
// changed, so the names are followed when there is exactly one for each index. Either way the
// result is cut back to folders that exist, so a vanished folder leads to its nearest surviving
// ancestor.
IndexPath resolve_location(const Node& tree, const IndexPath& index_path,
                           const std::vector<std::string>& names) {
    if (!names.empty() && names.size() == index_path.size())
        return nearest_valid_folder(tree, follow_names(tree, names, index_path));
    return nearest_valid_folder(tree, index_path);
}

// Keeps a stored scan location usable after an item is removed from the tree at `root`. Entries
// for other roots and other kinds of page are left alone.
void adjust_history_for_removal(HistoryLocation& location, const fs::path& root, const Removal& r) {
    auto* l = std::get_if<hist::Scan>(&location.value);
    if (!l || !paths_equal(l->root, root)) return;
    if (adjust_for_removal(l->index_path, r) == PathAfterRemoval::Inside) {
        l->index_path = r.parent_after;
        // Names and indices must stay equal in number, or resolve_location ignores the names. If
        // {3, 1, 4} falls back to {3}, the three names shrink to one.
        if (l->names.size() > l->index_path.size()) l->names.resize(l->index_path.size());
    }
}

bool HistoryLocation::operator==(const HistoryLocation& other) const {
    // Matching alternatives are required before the visit, since std::get throws when `other`
    // holds a different type.
    if (value.index() != other.value.index()) return false;
    return std::visit(
        [&](const auto& mine) -> bool {
            using T = std::decay_t<decltype(mine)>;
            const T& theirs = std::get<T>(other.value);
            if constexpr (std::is_same_v<T, hist::Home>) {
                return true;
            } else if constexpr (std::is_same_v<T, hist::Scan>) {
                // The names are not compared: they only help to find the folder again.
                return paths_equal(mine.root, theirs.root) && mine.index_path == theirs.index_path;
            } else if constexpr (std::is_same_v<T, hist::Compare>) {
                return paths_equal(mine.a, theirs.a) && paths_equal(mine.b, theirs.b) &&
                       mine.index_path == theirs.index_path;
            } else {
                return paths_equal(mine.folder, theirs.folder);
            }
        },
        value);
}

std::optional<HistoryLocation> App::current_location() const {
    if (std::holds_alternative<page::Home>(page)) return HistoryLocation{hist::Home{}};
    if (auto* v = std::get_if<page::ScanView>(&page))
        return HistoryLocation{
            hist::Scan{v->path, v->index_path, names_if_fits(*v->tree, v->index_path)}};
    if (auto* v = std::get_if<page::CompareView>(&page))
        return HistoryLocation{hist::Compare{v->a, v->b, v->index_path, v->origin,
                                             names_if_fits(v->tree, v->index_path)}};
    if (auto* v = std::get_if<page::ProjectPage>(&page))
        return HistoryLocation{hist::Project{v->path}};
    // Pages still at work, such as a running scan or comparison, have no location and so never
    // enter the history.
    return std::nullopt;
}

void App::push_history() {
    // Back and Forward arrange the stacks themselves; recording here as well would clear the
    // forward entries they need.
    if (restoring_history) return;
    std::optional<HistoryLocation> here = current_location();
    if (!here) return;
    // Leaving the same place twice in a row keeps a single entry.
    if (back_stack.empty() || !(back_stack.back() == *here)) {
        // At the limit the oldest entry makes room for the new one.
        if (back_stack.size() >= back_history_limit) back_stack.erase(back_stack.begin());
        back_stack.push_back(std::move(*here));
    }
    // New navigation ends the forward branch, even when the entry above was a duplicate and was
    // not added.
    forward_stack.clear();
}

void App::enter_folder(IndexPath path) {
    std::optional<TreeView> view = tree_view(page);
    if (!view) return;
    // Staying in the same folder must not add history or start an animation.
    if (path == *view->index_path) return;
    // Recorded before the path changes, because current_location reads it from the page.
    push_history();
    // The animation needs the folder being left, so it copies the path before the assignment below
    // overwrites it.
    zoom_anim = ZoomAnim{*view->index_path, services.now()};
    *view->index_path = std::move(path);
    hovered.reset();
}

void App::restore_location(HistoryLocation location) {
    // Covers the whole visit, because enter_folder and the handlers reached from here call
    // push_history.
    restoring_history = true;
    std::visit(
        [&](auto& l) {
            using T = std::decay_t<decltype(l)>;
            if constexpr (std::is_same_v<T, hist::Scan>) {
                auto* v = std::get_if<page::ScanView>(&page);
                if (v && paths_equal(v->path, l.root)) {
                    // The loaded tree is reused when its root matches, so no new scan is needed.
                    enter_folder(resolve_location(*v->tree, l.index_path, l.names));
                } else {
                    handle_action(act::ScanFolder{l.root});
                }
            } else if constexpr (std::is_same_v<T, hist::Compare>) {
                auto* v = std::get_if<page::CompareView>(&page);
                if (v && paths_equal(v->a, l.a) && paths_equal(v->b, l.b)) {
                    enter_folder(resolve_location(v->tree, l.index_path, l.names));
                } else {
                    // The comparison keeps the project it came from, so Up and "Back to
                    // project" still lead there after it is reopened.
                    compare_origin = l.origin;
                    // The handler moves compare_origin into the page it creates, so it has to be
                    // set before this call.
                    handle_action(act::CompareFolders{l.a, l.b});
                }
            } else if constexpr (std::is_same_v<T, hist::Project>) {
                handle_action(act::OpenProject{l.folder});
            } else {
                handle_action(act::GoHome{});
            }
        },
        location.value);
    restoring_history = false;
}

// The arguments follow the forms parse_command_line accepts: one path, or "--compare" with two.
// They name the roots, not the folder viewed inside them; other pages give no arguments, which
// opens the plain window.
std::vector<std::string> App::relaunch_args() const {
    if (auto* s = std::get_if<page::Scanning>(&page)) return {s->path.native()};
    if (auto* v = std::get_if<page::ScanView>(&page)) return {v->path.native()};
    if (auto* c = std::get_if<page::Comparing>(&page))
        return {"--compare", c->a.native(), c->b.native()};
    if (auto* c = std::get_if<page::CompareView>(&page))
        return {"--compare", c->a.native(), c->b.native()};
    return {};
}

void handle(App& app, act::EnterFolder&& a) {
    std::optional<TreeView> view = tree_view(app.page);
    if (!view) return;
    const Node* node = try_node_at_path(*view->tree, a.index_path);
    // Files and empty folders are refused, as there would be nothing to show inside.
    if (!node || !node->is_dir || node->children.empty()) return;
    app.enter_folder(std::move(a.index_path));
}

void handle(App& app, act::GoToPathLevel&& a) {
    std::optional<TreeView> view = tree_view(app.page);
    if (!view) return;
    const IndexPath& current = *view->index_path;
    // A separate copy, since `current` refers to the path that enter_folder overwrites. From {4,
    // 0, 2}, level 1 gives {4}; level 9 is clamped to 3 and gives the same path, so enter_folder
    // returns at once.
    IndexPath target(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(a.level, current.size())));
    app.enter_folder(std::move(target));
}

void handle(App& app, act::GoUp&&) {
    if (auto* v = std::get_if<page::ScanView>(&app.page)) {
        if (!v->index_path.empty()) {
            app.enter_folder(IndexPath(v->index_path.begin(), v->index_path.end() - 1));
        } else if (v->path.has_relative_path() && v->path.has_parent_path() &&
                   v->path.parent_path() != v->path) {
            // Already at the scanned root, so Up leaves the tree and scans the parent folder. "/"
            // has no relative part and stops before this point.
            fs::path parent = v->path.parent_path();
            app.handle_action(act::ScanFolder{std::move(parent)});
        }
    } else if (auto* c = std::get_if<page::CompareView>(&app.page)) {
        if (!c->index_path.empty()) {
            app.enter_folder(IndexPath(c->index_path.begin(), c->index_path.end() - 1));
        } else if (c->origin) {
            // Copied out first, because the original lives in the page that opening the project
            // may replace.
            fs::path origin = *c->origin;
            app.handle_action(act::OpenProject{std::move(origin)});
        }
    } else if (std::holds_alternative<page::ProjectPage>(app.page)) {
        app.handle_action(act::GoHome{});
    }
}

void handle(App& app, act::Back&&) {
    if (app.back_stack.empty()) {
        app.handle_action(act::GoUp{});
        return;
    }
    HistoryLocation l = std::move(app.back_stack.back());
    app.back_stack.pop_back();
    // Pushed directly, as push_history would clear the forward stack. With A and B behind and C
    // open, Back leaves A behind, puts C ahead and opens B.
    if (std::optional<HistoryLocation> here = app.current_location())
        app.forward_stack.push_back(std::move(*here));
    app.restore_location(std::move(l));
}

void handle(App& app, act::Forward&&) {
    // Unlike Back, there is no fallback when the stack is empty.
    if (app.forward_stack.empty()) return;
    HistoryLocation l = std::move(app.forward_stack.back());
    app.forward_stack.pop_back();
    if (std::optional<HistoryLocation> here = app.current_location())
        app.back_stack.push_back(std::move(*here));
    app.restore_location(std::move(l));
}

} // namespace twk
