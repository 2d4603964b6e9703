// Step 1 of a duplicate search across locations: every location's scan with its own progress,
// the bar and estimate of the whole step, and its statistics. UI thread only.
#pragma once

#include "app/theme.hpp"
#include "base/types.hpp"
#include "scan/scan.hpp"

#include <filesystem>
#include <vector>

namespace twk {

// What the central panel works out each frame for the page.
struct IndexingInputs {
    std::size_t done = 0; // locations whose tree has arrived
    const std::vector<std::filesystem::path>& locations;
    const std::vector<LocationScanHandle>& scans;
    u64 total = 0; // used bytes of the locations searched whole (drive roots); 0: unknown
    u64 bytes = 0;
    u64 files = 0;
    float elapsed = 0;
};

// Draws the page into the central panel's column; posts nothing.
void dup_indexing_page(const IndexingInputs& in, const Palette& pal);

} // namespace twk
