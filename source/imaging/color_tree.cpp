/*
 * Turns palette entries into an octree and reduces rows of blue, green, red pixels to palette
 * indices. BuildColorTree inserts the entries from the root down and then lets ComputeEnds mark
 * where lookups can stop early, so the tree must be complete before a row is mapped.
 * MapRowToPalette resolves the first four levels through a table kept in the data segment, which
 * is made on first use and dropped whenever a tree is built or freed. MapRowToPalettePlain walks
 * the whole tree for each pixel instead. Both forms carry the rounding error to the right and into
 * the error row.
 */
#include "source/imaging/color_tree.h"

#include <array>

#include "platform/kernel/memory.h"
#include "source/data_segment.h"

namespace {

// For a node whose existing children are `mask`, the child a lookup in octant
// o goes to: o itself when present, else the nearest present octant by number,
// the higher one on a tie; -1 when the node has no children.
constexpr std::array<std::array<int8_t, 8>, 256> MakeNextTable() {
    std::array<std::array<int8_t, 8>, 256> t{};
    for (int mask = 0; mask < 256; ++mask)
        for (int o = 0; o < 8; ++o) {
            int pick = -1;
            if (mask & (1 << o)) {
                pick = o;
            } else {
                // With children 1 and 5 present, octant 3 lies two away from both and goes to 5,
                // while octant 2 is nearer to 1 and goes there.
                int lo = -1, hi = -1;
                for (int k = o - 1; k >= 0 && lo < 0; --k)
                    if (mask & (1 << k)) lo = k;
                for (int k = o + 1; k < 8 && hi < 0; ++k)
                    if (mask & (1 << k)) hi = k;
                if (lo >= 0 && hi >= 0) pick = (hi - o > o - lo) ? lo : hi;
                else pick = lo >= 0 ? lo : hi;
            }
            t[mask][o] = static_cast<int8_t>(pick);
        }
    return t;
}
constexpr auto kNext = MakeNextTable();

void DropTopLookup() { ds().ColorTreeTopValid = 0; }

// Fills in `end` bottom-up (see the node's declaration).
void ComputeEnds(ColorTreeNode* node) {
    int children = 0;
    ColorTreeNode* only = nullptr;
    for (ColorTreeNode* child : node->children)
        if (child) {
            // The child comes first because this node's end is copied from the child's. A lone
            // child that branches further down has a null end, which passes up in the same way.
            ComputeEnds(child);
            ++children;
            only = child;
        }
    if (children == 0) node->end = node;
    else if (children == 1) node->end = only->end;
    else node->end = nullptr;
}

void FreeNode(ColorTreeNode* node) {
    for (ColorTreeNode* child : node->children)
        if (child) FreeNode(child);
    plat::LocalFree(node);
}

// Inserts one entry from the root down; -1 when a node cannot be allocated.
int16_t InsertEntry(ColorTreeNode** root, const plat::PALETTEENTRY& e, uint8_t index) {
    // `ref` points at the slot that holds the node, the caller's root or a parent's child pointer,
    // so one assignment links a new node at any level.
    ColorTreeNode** ref = root;
    ColorTreeNode* parent = nullptr;
    unsigned octant = 0;
    for (unsigned level = 0;; ++level) {
        if (!*ref) {
            auto* node = static_cast<ColorTreeNode*>(plat::LocalAlloc(plat::LPTR, sizeof(ColorTreeNode)));
            // Nodes already made for this entry stay linked, so FreeColorTree still reaches them.
            if (!node) return -1;
            node->level = static_cast<uint8_t>(level);
            node->isLeaf = level >= kColorTreeDepth ? 1 : 0;
            *ref = node;
            // kNext sees only the mask, so the bit must be set together with the child pointer.
            if (parent) parent->childMask = static_cast<uint8_t>(parent->childMask | (1u << octant));
        }
        ColorTreeNode* node = *ref;
        node->red = e.peRed;
        node->green = e.peGreen;
        node->blue = e.peBlue;
        // Levels 0 to 7 use up the eight bits of each channel. At level 8 the shift in
        // ColorOctant, 7 - level, would wrap, so the return has to come before that call.
        if (node->isLeaf || level >= kColorTreeDepth) {
            // Equal palette colours share one leaf, and the later index replaces the earlier one.
            node->index = index;
            return 0;
        }
        octant = ColorOctant(e.peRed, e.peGreen, e.peBlue, level);
        parent = node;
        ref = &node->children[octant];
    }
}

// The fast descent: the node's end when the tree below does not branch,
// else the child the table names.
inline const ColorTreeNode* DescendFrom(const ColorTreeNode* node, uint8_t r, uint8_t g, uint8_t b) {
    while (!node->end) node = node->children[kNext[node->childMask][ColorOctant(r, g, b, node->level)]];
    // A null end means that the node has at least one child, so the table never gives -1 in the
    // loop. This holds only after ComputeEnds has run.
    return node->end;
}

// Index 5 with blue 10h, green 20h and red 30h packs to 30201005h; MapRowToPalette takes the bytes
// apart in the same order.
inline uint32_t PackColor(const ColorTreeNode* n) {
    return n->index | (uint32_t{n->blue} << 8) | (uint32_t{n->green} << 16) | (uint32_t{n->red} << 24);
}

// Levels 0 to 3 look only at the top four bits of each channel, so colours that agree in those
// bits reach the same node. Cell 5A3h stands for red 50h, green A0h and blue 30h.
void BuildTopLookup(const ColorTreeNode* root) {
    DataSegment& d = ds();
    for (int i = 0; i < kColorTreeTopEntries; ++i) {
        auto r = static_cast<uint8_t>((i >> 8) << 4);
        auto g = static_cast<uint8_t>(((i >> 4) & 15) << 4);
        auto b = static_cast<uint8_t>((i & 15) << 4);
        const ColorTreeNode* node = root;
        while (!node->end && node->level < 4)
            node = node->children[kNext[node->childMask][ColorOctant(r, g, b, node->level)]];
        d.ColorTreeTop[i] = node;
        // An open cell still branches below level 4; the lookup then goes on from the stored node
        // with the full colour.
        d.ColorTreeTopOpen[i] = node->end ? 0 : 1;
        d.ColorTreeTopColor[i] = node->end ? PackColor(node->end) : 0;
    }
    // The root is compared as well as the flag, since the tree in use may change. The root alone
    // would not do: a new tree may get the address of a freed one.
    d.ColorTreeTopRoot = root;
    d.ColorTreeTopValid = 1;
}

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// The shift rounds towards minus infinity: 15 gives 0, but -1 gives -1.
inline int16_t Shift4(int v) { return static_cast<int16_t>(static_cast<int16_t>(v) >> 4); }

// The row mapping with error diffusion; `find` gives the node colour for (r, g, b).
template <typename Find>
void MapRow(uint8_t* out, uint8_t* row, int16_t* err, uint16_t pixels, Find find) {
    for (uint32_t k = 0; k < 3u * pixels; ++k) {
        row[k] = Clamp(row[k] + err[k]);
        // The old error is used up here, and the same slots then collect the error for the next
        // row.
        err[k] = 0;
    }
    for (uint32_t i = 0; i < pixels; ++i) {
        uint8_t* px = row + 3 * i;
        // The pixel is copied first because `out` may be `row`, and writing out[0] would change
        // the first pixel before its error is taken.
        uint8_t bgr[3] = {px[0], px[1], px[2]};
        TreeColor c = find(bgr[2], bgr[1], bgr[0]);
        out[i] = c.index;
        const uint8_t got[3] = {c.blue, c.green, c.red};
        int16_t* e = err + 3 * i;
        for (int ch = 0; ch < 3; ++ch) {
            int diff = bgr[ch] - got[ch];
            // An error of 16 gives 3 below left, 5 below, 1 below right and 7 to the right. Shares
            // that would fall outside the row are dropped.
            if (i > 0) e[ch - 3] = static_cast<int16_t>(e[ch - 3] + Shift4(3 * diff));
            e[ch] = static_cast<int16_t>(e[ch] + Shift4(5 * diff));
            if (i + 1 < pixels) {
                e[ch + 3] = static_cast<int16_t>(e[ch + 3] + Shift4(diff));
                px[ch + 3] = Clamp(px[ch + 3] + Shift4(7 * diff));
            }
        }
    }
}

}  // namespace

int16_t BuildColorTree(ColorTreeNode** root, plat::HPALETTE palette) {
    DropTopLookup();
    plat::PALETTEENTRY entries[256];
    plat::UINT count = plat::GetPaletteEntries(palette, 0, 256, entries);
    int16_t result = 0;
    for (plat::UINT i = 0; i < count; ++i)
        if (InsertEntry(root, entries[i], static_cast<uint8_t>(i)) != 0) {
            result = -1;
            break;
        }
    // The ends are computed after a failed insertion too, because the partial tree can still be
    // searched.
    if (*root) ComputeEnds(*root);
    return result;
}

void FreeColorTree(ColorTreeNode** root) {
    // The table holds pointers to nodes, so it must not outlive them.
    DropTopLookup();
    if (*root) FreeNode(*root);
    *root = nullptr;
}

// Uses the child pointers alone, not `end`, the masks or kNext, which keeps it independent of what
// the fast descent relies on.
TreeColor FindTreeColor(const ColorTreeNode* root, uint8_t r, uint8_t g, uint8_t b) {
    const ColorTreeNode* node = root;
    if (!node) return TreeColor{0, 0, 0, 0};
    while (!node->isLeaf) {
        int o = static_cast<int>(ColorOctant(r, g, b, node->level));
        if (node->children[o]) {
            node = node->children[o];
            continue;
        }
        int lo = -1, hi = -1;
        for (int k = o - 1; k >= 0; --k)
            if (node->children[k]) {
                lo = k;
                break;
            }
        for (int k = o + 1; k < 8; ++k)
            if (node->children[k]) {
                hi = k;
                break;
            }
        // A node above the maximum depth without children answers with its own colour and index.
        if (lo < 0 && hi < 0) break;
        if (lo < 0) node = node->children[hi];
        else if (hi < 0) node = node->children[lo];
        else node = node->children[(hi - o > o - lo) ? lo : hi];
    }
    return TreeColor{node->index, node->blue, node->green, node->red};
}

int16_t MapRowToPalettePlain(uint8_t* out, uint8_t* row, int16_t* err, uint16_t pixels) {
    const ColorTreeNode* root = ds().ColorTree;
    if (!root) return -1;
    MapRow(out, row, err, pixels, [root](uint8_t r, uint8_t g, uint8_t b) { return FindTreeColor(root, r, g, b); });
    return 0;
}

int16_t MapRowToPalette(uint8_t* out, uint8_t* row, int16_t* err, uint16_t pixels) {
    DataSegment& d = ds();
    const ColorTreeNode* root = d.ColorTree;
    if (!root) return -1;
    if (!d.ColorTreeTopValid || d.ColorTreeTopRoot != root) BuildTopLookup(root);
    const uint32_t* colors = d.ColorTreeTopColor;
    const uint8_t* open = d.ColorTreeTopOpen;
    const ColorTreeNode* const* top = d.ColorTreeTop;

    // An empty row must stop here: row[0] is read next, and the last error slot is found from
    // pixels - 1.
    if (pixels == 0) return 0;
    // One pass: each pixel's bytes get their error from the error row as it
    // is reached, and every error slot is written once, when its three shares
    // (from the left neighbour, the pixel itself and the right neighbour) are
    // known. The next pixel's bytes are carried in registers.
    int b = Clamp(row[0] + err[0]), g = Clamp(row[1] + err[1]), r = Clamp(row[2] + err[2]);
    row[0] = static_cast<uint8_t>(b);
    row[1] = static_cast<uint8_t>(g);
    row[2] = static_cast<uint8_t>(r);
    int fromLeftB = 0, fromLeftG = 0, fromLeftR = 0;  // share of the current slot from the pixel before
    int ownB = 0, ownG = 0, ownR = 0;                 // the previous slot, short of the current pixel's share
    for (uint32_t i = 0; i < pixels; ++i) {
        // Same layout as in BuildTopLookup: red 5Ch, green A7h and blue 3Fh give cell 5A3h.
        unsigned cell = (static_cast<unsigned>(r >> 4) << 8) | (static_cast<unsigned>(g >> 4) << 4) |
                        static_cast<unsigned>(b >> 4);
        uint32_t c = __builtin_expect(open[cell], 0)
                         ? PackColor(DescendFrom(top[cell], static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                                 static_cast<uint8_t>(b)))
                         : colors[cell];
        out[i] = static_cast<uint8_t>(c);
        int db = b - static_cast<int>((c >> 8) & 0xFF);
        int dg = g - static_cast<int>((c >> 16) & 0xFF);
        int dr = r - static_cast<int>(c >> 24);
        if (i > 0) {
            // The old error in the left slot was added to its pixel earlier, so it can be
            // overwritten now that the last share is known.
            int16_t* left = err + 3 * i - 3;
            left[0] = static_cast<int16_t>(ownB + Shift4(3 * db));
            left[1] = static_cast<int16_t>(ownG + Shift4(3 * dg));
            left[2] = static_cast<int16_t>(ownR + Shift4(3 * dr));
        }
        // Must run before fromLeft is replaced below, since it needs the share of the pixel
        // before.
        ownB = static_cast<int16_t>(fromLeftB + Shift4(5 * db));
        ownG = static_cast<int16_t>(fromLeftG + Shift4(5 * dg));
        ownR = static_cast<int16_t>(fromLeftR + Shift4(5 * dr));
        if (i + 1 < pixels) {
            uint8_t* next = row + 3 * i + 3;
            const int16_t* nextErr = err + 3 * i + 3;
            // The two clamps match MapRow, which limits the stored error and the share from the
            // left separately. A byte of 250 with error 20 and share -10 gives 245, where a single
            // clamp would give 255.
            b = Clamp(Clamp(next[0] + nextErr[0]) + Shift4(7 * db));
            g = Clamp(Clamp(next[1] + nextErr[1]) + Shift4(7 * dg));
            r = Clamp(Clamp(next[2] + nextErr[2]) + Shift4(7 * dr));
            next[0] = static_cast<uint8_t>(b);
            next[1] = static_cast<uint8_t>(g);
            next[2] = static_cast<uint8_t>(r);
            fromLeftB = Shift4(db);
            fromLeftG = Shift4(dg);
            fromLeftR = Shift4(dr);
        }
    }
    // The last pixel has no right neighbour to complete its slot, so the slot is written here.
    int16_t* last = err + 3 * (pixels - 1);
    last[0] = static_cast<int16_t>(ownB);
    last[1] = static_cast<int16_t>(ownG);
    last[2] = static_cast<int16_t>(ownR);
    return 0;
}
