// The colour tree (an octree) of a palette and the reduction of 24-bit
// preview rows to palette indices with error diffusion.
#pragma once

#include <cstdint>

#include "platform/gdi/palette.h"

constexpr int kColorTreeDepth = 8;

struct ColorTreeNode {
    int16_t isLeaf;  // 1 at the maximum depth
    uint8_t level;   // root 0
    uint8_t index;   // palette index where an insertion ended, else 0
    uint8_t blue, green, red;  // the last entry inserted through this node
    uint8_t childMask;         // bit o set when children[o] exists
    ColorTreeNode* children[8];
    // Where every lookup that reaches this node ends when the tree below it
    // does not branch (this node itself when it has no children); null when it branches.
    const ColorTreeNode* end;
};

struct TreeColor {
    uint8_t index;
    uint8_t blue, green, red;
};

// Octant of (r, g, b) at level L: bit 7 - L of red, green and blue as 4r + 2g + b.
inline unsigned ColorOctant(uint8_t r, uint8_t g, uint8_t b, unsigned level) {
    unsigned k = 7 - level;
    return (((r >> k) & 1u) << 2) | (((g >> k) & 1u) << 1) | ((b >> k) & 1u);
}

// Inserts the palette's entries (up to 256) in order, one node per LocalAlloc.
// 0, or -1 when a node cannot be allocated; the tree then holds the entries
// inserted before the one that failed.
int16_t BuildColorTree(ColorTreeNode** root, plat::HPALETTE palette);
// Frees every node, children first, and empties *root.
void FreeColorTree(ColorTreeNode** root);
// Walks down by octant; a missing child goes to the nearest existing sibling
// by octant number (a tie to the higher). An empty tree gives index 0, black.
TreeColor FindTreeColor(const ColorTreeNode* root, uint8_t r, uint8_t g, uint8_t b);

// Maps `pixels` pixels stored blue, green, red to one palette index each,
// with the colour tree of the data segment, diffusing each pixel's error to
// its right neighbour in this row and to the error row (three signed 16-bit
// values per pixel) for the next mapped row. `out` may be `row`.
// -1 and nothing changed (row, error row and out) when there is no tree.
int16_t MapRowToPalette(uint8_t* out, uint8_t* row, int16_t* err, uint16_t pixels);
// The same rule with a plain descent of the tree for every pixel: the
// reference the fast form is checked against.
int16_t MapRowToPalettePlain(uint8_t* out, uint8_t* row, int16_t* err, uint16_t pixels);
