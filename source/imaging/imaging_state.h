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

    // Per top four bits of a colour, for the tree ColorTreeTopRoot: where
    // every lookup of such a colour ends, as index | blue << 8 | green << 16 |
    // red << 24, when that is decided within the first four levels; else
    // ColorTreeTopOpen is 1 and ColorTreeTop holds the node at level 4.
    // Made on first use for a tree; any build or free of a tree drops it.
    uint32_t ColorTreeTopColor[kColorTreeTopEntries] = {};
    uint8_t ColorTreeTopOpen[kColorTreeTopEntries] = {};
    const ColorTreeNode* ColorTreeTop[kColorTreeTopEntries] = {};
    const ColorTreeNode* ColorTreeTopRoot = nullptr;
    int16_t ColorTreeTopValid = 0;
};
