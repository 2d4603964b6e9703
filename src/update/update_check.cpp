// check_for_update and its two starters: the window's background thread and the console run.
#include "update/update_check.hpp"

#include "base/thread.hpp"
#include "core/text.hpp"
#include "platform/clock.hpp"
#include "update/fetch.hpp"
#include "update/manifest.hpp"
#include "update/release.hpp"
#include "update/shown_text.hpp"
#include "update/staging.hpp"
#include "update/update_log.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace twk {

namespace {

// Runs one update check from manifest to staged executable and publishes its progress and result
// in a SharedUpdateState. The worker fetches and parses the manifest, compares versions, downloads
// the release, checks its length, digest and signature, and only then stages it; the first step to
// fail ends the run. It returns an Outcome, which check_for_update turns into the final state and,
// for a failure, a log line. The window's starter runs this on a job thread with shared ownership
// of the state, while the console command runs it directly on a local one.
bool ascii_iequal_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z, by adding 32 ("A" 65 to "a" 97), so the locale has no say in the
        // comparison.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// What a check ends with: the text of a failure, or the state to set.
struct Outcome {
    // When set, this decides the result and `state` is ignored.
    std::optional<std::string> failure;
    UpdateState state;
};

Outcome fail(std::string text) {
    // Idle only fills the member; check_for_update tests the failure first and never publishes it.
    return {std::move(text), update::Idle{}};
}

Outcome run_check(const UpdateConfig& config, SharedUpdateState& state, bool manual) {
    const auto& log = config.log_dir;
    std::string base = config.base_address;
    if (trim_white_space(base).empty()) return fail("no update server is configured");
    while (!base.empty() && base.back() == '/') base.pop_back();

    const std::string& running = config.running_version;
    const std::string manifest_address =
        fmt::format("{}/latest.json?cv={}&r={}", base, running, platform::unix_seconds());
    append_update_log(log, fmt::format("check {}", redact_address(manifest_address)));

    Result<ByteBuffer> body = fetch_url(config, manifest_address, manifest_cap);
    if (!body) return fail(body.error().text);
    std::optional<Manifest> manifest = parse_manifest(
        std::string_view(reinterpret_cast<const char*>(body.value().data()), body.value().size()));
    if (!manifest) return fail("latest.json is malformed");
    const Manifest& m = *manifest;

    // Until the signature vouches for it, the version is only what some server sent: it is
    // logged and shown escaped and cut short.
    const std::string claimed_version = unverified_text(m.version);
    // Only a strictly newer version goes on, so the same or an older release ends here. An
    // unreadable server version parses as 0.0.0 and is never newer either.
    if (!(parse_version(m.version) > parse_version(running))) {
        append_update_log(
            log, fmt::format("up to date (server {} vs running {})", claimed_version, running));
        return {std::nullopt,
                update::UpToDate{.at = platform::monotonic_seconds(), .manual = manual}};
    }
    // The upper bound also keeps m.size + 1 below from wrapping to 0.
    if (m.size == 0 || m.size > max_release_size)
        return fail(fmt::format("manifest size {} is not plausible", m.size));
    // Without a usable key nothing downloaded could ever be installed: stop before the download.
    if (!decode_release_key(config.release_key)) return fail("the embedded update key is invalid");

    // Set before the download starts, so that readers of the state see the version while this
    // thread is busy fetching.
    state.set(update::Downloading{.version = claimed_version, .manual = manual});
    append_update_log(log, fmt::format("downloading {} ({} bytes) from {}", claimed_version, m.size,
                                       redact_address(m.url)));
    std::array<u8, 32> body_digest{};
    Result<ByteBuffer> release = fetch_url(config, m.url, m.size + 1, &body_digest);
    if (!release) return fail(release.error().text);
    const ByteBuffer& bytes = release.value();
    if (bytes.size() != m.size)
        return fail(fmt::format("downloaded {} bytes, manifest says {}", bytes.size(), m.size));

    const std::string digest = hex_lower(body_digest);
    // The manifest's digest may be upper case or padded with white space; the computed one is
    // lower case, so the comparison trims and ignores case.
    if (!ascii_iequal_text(digest, trim_white_space(m.sha256)))
        return fail("the download's hash does not match the manifest");
    // The version goes in as received, because the escaped or shortened form would change the
    // signed bytes. The digest is the lower-case one made from the fetch, not the manifest's own
    // spelling, which may differ in case.
    if (Result<void> v = verify_release_signature(config.release_key, config.release_tag, m.version,
                                                  digest, m.size, m.sig);
        !v)
        return fail(v.error().text);

    Result<fs::path> exe =
        config.exe_path ? Result<fs::path>(*config.exe_path) : running_exe_path();
    if (!exe) return fail(exe.error().text);
    // Staging replaces the executable, so it must stay behind the length, digest and signature
    // checks.
    if (Result<void> staged = stage_update(exe.value(), bytes); !staged)
        return fail(staged.error().text);
    // The signature now covers the version, so it is no longer cut short, but control characters
    // in it are still written out.
    const std::string version = escape_controls(m.version);
    append_update_log(log, fmt::format("staged {}; the next start runs it", version));
    return {std::nullopt, update::Ready{.version = version}};
}

} // namespace

// Blocks until the check is over and then sets one final state, on either path. It does not set
// Checking itself; a caller that wants that state shown has to start it beforehand.
void check_for_update(const UpdateConfig& config, SharedUpdateState& state, bool manual) {
    Outcome out = run_check(config, state, manual);
    if (out.failure) {
        // A failure text may hold a path or a server's words.
        std::string text = escape_controls(*out.failure);
        // Logged before the state is set, because the text is moved into the state next.
        append_update_log(config.log_dir, fmt::format("FAILED: {}", text));
        state.set(update::Failed{
            .error = std::move(text), .at = platform::monotonic_seconds(), .manual = manual});
        return;
    }
    state.set(std::move(out.state));
}

void run_update_check(const UpdateConfig& config, std::shared_ptr<SharedUpdateState> state,
                      bool manual) {
    check_for_update(config, *state, manual);
}

bool spawn_update_check(UpdateConfig config, std::shared_ptr<SharedUpdateState> state,
                        bool manual) {
    // An automatic check without a usable key ends silently, with the state untouched. A manual
    // one goes on, so that the user gets a result, which may be the key failure from run_check.
    if (!manual && !decode_release_key(config.release_key)) return false;
    // Comes after the key test, so that returning early there cannot leave a check marked as
    // started with no thread to finish it.
    if (!state->try_start_check(manual)) return false;
    // A second owner is needed because `state` is moved into the job's closure; the failure
    // handler would otherwise capture a null pointer.
    std::shared_ptr<SharedUpdateState> for_failure = state;
    spawn_job_thread(
        "twk-update",
        [config = std::move(config), state = std::move(state), manual]() mutable {
            run_update_check(config, std::move(state), manual);
        },
        [state = std::move(for_failure), manual](const std::string& text) {
            state->set(update::Failed{
                .error = text, .at = platform::monotonic_seconds(), .manual = manual});
        });
    return true;
}

CheckUpdateOutcome check_update_command(const UpdateConfig& config) {
    // A local object is enough here: the check runs on this thread and has ended before the state
    // is copied.
    SharedUpdateState state;
    append_update_log(config.log_dir, "--check-update run");
    check_for_update(config, state, true);
    UpdateState final_state = state.copy();
    // Exit code 1 stands unless the check ends in UpToDate or Ready; a Failed state replaces only
    // the line and keeps the code.
    CheckUpdateOutcome out{"the update check did not finish", 1};
    if (std::holds_alternative<update::UpToDate>(final_state)) {
        out = {"already on the latest version", 0};
    } else if (auto* r = std::get_if<update::Ready>(&final_state)) {
        out = {fmt::format("update {} downloaded and staged; the next start runs it", r->version),
               0};
    } else if (auto* f = std::get_if<update::Failed>(&final_state)) {
        out.line = fmt::format("update failed: {}", f->error);
    }
    append_update_log(config.log_dir, out.line);
    std::fprintf(stderr, "%s\n", out.line.c_str());
    return out;
}

} // namespace twk
