// State of the preview's colour reduction.
#pragma once

#include <cstdint>

struct ColorTreeNode;

// Entries of the lookup that takes MapRowToPalette past the first levels of
// the tree: one per top four bits of red, green and blue.
constexpr int kColorTreeTopEntries = 4096;

struct ImagingState {
    // Root of the colour tree of the scan's preview palette; empty between scans.
    ColorTreeNode* ColorTree = nullptr;

    // Node reached from ColorTreeTopRoot after the first four levels (or the
    // node every lookup from there ends at), per top four bits of a colour.
    // Made on first use for a tree; any build or free of a tree drops it.
    const ColorTreeNode* ColorTreeTop[kColorTreeTopEntries] = {};
    const ColorTreeNode* ColorTreeTopRoot = nullptr;
    int16_t ColorTreeTopValid = 0;
};
