/*
 * Holds the run/level code rows as compile-time data and derives from them the forms a coefficient
 * writer looks up. The compiler builds an index by (last, run), a table of the largest run per
 * level and the packed kSignedCodes, so nothing is computed at run time. CoefficientCode and
 * MaxLevel go through Find to a row, MaxRun reads the limits table, and a writer's inner loop can
 * read kSignedCodes directly. The derived tables follow from the rows, so a code is changed in the
 * rows alone.
 */
#include "codec/mpeg4_tables.h"

#include <array>

namespace dvr::usb::mpeg4 {
namespace {

// TCOEF codes (ISO/IEC 14496-2 tables B-16 and B-17), row by row: for each
// (last, run), the codes of levels 1, 2, ...
struct Row {
  // `levels` is the number of entries in use, and codes[level - 1] belongs to |level|. Entries
  // past it are zero-filled, so a reader must compare with `levels` first.
  std::uint8_t last, run, levels;
  Vlc codes[27];
};

// The codes leave out the sign bit. No (last, run) may appear twice, since BuildIndex would keep
// the later row.
constexpr Row kIntraRows[] = {
    {0, 0, 27, {{0x2, 2},   {0x6, 3},   {0xf, 4},   {0xd, 5},   {0xc, 5},   {0x15, 6},  {0x13, 6},
                {0x12, 6},  {0x17, 7},  {0x1f, 8},  {0x1e, 8},  {0x1d, 8},  {0x25, 9},  {0x24, 9},
                {0x23, 9},  {0x21, 9},  {0x21, 10}, {0x20, 10}, {0xf, 10},  {0xe, 10},  {0x7, 11},
                {0x6, 11},  {0x20, 11}, {0x21, 11}, {0x50, 12}, {0x51, 12}, {0x52, 12}}},
    {0, 1, 10, {{0xe, 4}, {0x14, 6}, {0x16, 7}, {0x1c, 8}, {0x20, 9}, {0x1f, 9}, {0xd, 10}, {0x22, 11},
                {0x53, 12}, {0x55, 12}}},
    {0, 2, 5, {{0xb, 5}, {0x15, 7}, {0x1e, 9}, {0xc, 10}, {0x56, 12}}},
    {0, 3, 4, {{0x11, 6}, {0x1b, 8}, {0x1d, 9}, {0xb, 10}}},
    {0, 4, 3, {{0x10, 6}, {0x22, 9}, {0xa, 10}}},
    {0, 5, 3, {{0xd, 6}, {0x1c, 9}, {0x8, 10}}},
    {0, 6, 3, {{0x12, 7}, {0x1b, 9}, {0x54, 12}}},
    {0, 7, 3, {{0x14, 7}, {0x1a, 9}, {0x57, 12}}},
    {0, 8, 2, {{0x19, 8}, {0x9, 10}}},
    {0, 9, 2, {{0x18, 8}, {0x23, 11}}},
    {0, 10, 1, {{0x17, 8}}},
    {0, 11, 1, {{0x19, 9}}},
    {0, 12, 1, {{0x18, 9}}},
    {0, 13, 1, {{0x7, 10}}},
    {0, 14, 1, {{0x58, 12}}},
    {1, 0, 8, {{0x7, 4}, {0xc, 6}, {0x16, 8}, {0x17, 9}, {0x6, 10}, {0x5, 11}, {0x4, 11}, {0x59, 12}}},
    {1, 1, 3, {{0xf, 6}, {0x16, 9}, {0x5, 10}}},
    {1, 2, 2, {{0xe, 6}, {0x4, 10}}},
    {1, 3, 2, {{0x11, 7}, {0x24, 11}}},
    {1, 4, 2, {{0x10, 7}, {0x25, 11}}},
    {1, 5, 2, {{0x13, 7}, {0x5a, 12}}},
    {1, 6, 2, {{0x15, 8}, {0x5b, 12}}},
    {1, 7, 1, {{0x14, 8}}},
    {1, 8, 1, {{0x13, 8}}},
    {1, 9, 1, {{0x1a, 8}}},
    {1, 10, 1, {{0x15, 9}}},
    {1, 11, 1, {{0x14, 9}}},
    {1, 12, 1, {{0x13, 9}}},
    {1, 13, 1, {{0x12, 9}}},
    {1, 14, 1, {{0x11, 9}}},
    {1, 15, 1, {{0x26, 11}}},
    {1, 16, 1, {{0x27, 11}}},
    {1, 17, 1, {{0x5c, 12}}},
    {1, 18, 1, {{0x5d, 12}}},
    {1, 19, 1, {{0x5e, 12}}},
    {1, 20, 1, {{0x5f, 12}}},
};

// Reaches run 26 for last 0 and run 40 for last 1, against 14 and 20 in the intra rows, but has at
// most 12 levels instead of 27.
constexpr Row kInterRows[] = {
    {0, 0, 12, {{0x2, 2}, {0xf, 4}, {0x15, 6}, {0x17, 7}, {0x1f, 8}, {0x25, 9}, {0x24, 9}, {0x21, 10},
                {0x20, 10}, {0x7, 11}, {0x6, 11}, {0x20, 11}}},
    {0, 1, 6, {{0x6, 3}, {0x14, 6}, {0x1e, 8}, {0xf, 10}, {0x21, 11}, {0x50, 12}}},
    {0, 2, 4, {{0xe, 4}, {0x1d, 8}, {0xe, 10}, {0x51, 12}}},
    {0, 3, 3, {{0xd, 5}, {0x23, 9}, {0xd, 10}}},
    {0, 4, 3, {{0xc, 5}, {0x22, 9}, {0x52, 12}}},
    {0, 5, 3, {{0xb, 5}, {0xc, 10}, {0x53, 12}}},
    {0, 6, 3, {{0x13, 6}, {0xb, 10}, {0x54, 12}}},
    {0, 7, 2, {{0x12, 6}, {0xa, 10}}},
    {0, 8, 2, {{0x11, 6}, {0x9, 10}}},
    {0, 9, 2, {{0x10, 6}, {0x8, 10}}},
    {0, 10, 2, {{0x16, 7}, {0x55, 12}}},
    {0, 11, 1, {{0x15, 7}}},
    {0, 12, 1, {{0x14, 7}}},
    {0, 13, 1, {{0x1c, 8}}},
    {0, 14, 1, {{0x1b, 8}}},
    {0, 15, 1, {{0x21, 9}}},
    {0, 16, 1, {{0x20, 9}}},
    {0, 17, 1, {{0x1f, 9}}},
    {0, 18, 1, {{0x1e, 9}}},
    {0, 19, 1, {{0x1d, 9}}},
    {0, 20, 1, {{0x1c, 9}}},
    {0, 21, 1, {{0x1b, 9}}},
    {0, 22, 1, {{0x1a, 9}}},
    {0, 23, 1, {{0x22, 11}}},
    {0, 24, 1, {{0x23, 11}}},
    {0, 25, 1, {{0x56, 12}}},
    {0, 26, 1, {{0x57, 12}}},
    {1, 0, 3, {{0x7, 4}, {0x19, 9}, {0x5, 11}}},
    {1, 1, 2, {{0xf, 6}, {0x4, 11}}},
    {1, 2, 1, {{0xe, 6}}},
    {1, 3, 1, {{0xd, 6}}},
    {1, 4, 1, {{0xc, 6}}},
    {1, 5, 1, {{0x13, 7}}},
    {1, 6, 1, {{0x12, 7}}},
    {1, 7, 1, {{0x11, 7}}},
    {1, 8, 1, {{0x10, 7}}},
    {1, 9, 1, {{0x1a, 8}}},
    {1, 10, 1, {{0x19, 8}}},
    {1, 11, 1, {{0x18, 8}}},
    {1, 12, 1, {{0x17, 8}}},
    {1, 13, 1, {{0x16, 8}}},
    {1, 14, 1, {{0x15, 8}}},
    {1, 15, 1, {{0x14, 8}}},
    {1, 16, 1, {{0x13, 8}}},
    {1, 17, 1, {{0x18, 9}}},
    {1, 18, 1, {{0x17, 9}}},
    {1, 19, 1, {{0x16, 9}}},
    {1, 20, 1, {{0x15, 9}}},
    {1, 21, 1, {{0x14, 9}}},
    {1, 22, 1, {{0x13, 9}}},
    {1, 23, 1, {{0x12, 9}}},
    {1, 24, 1, {{0x11, 9}}},
    {1, 25, 1, {{0x7, 10}}},
    {1, 26, 1, {{0x6, 10}}},
    {1, 27, 1, {{0x5, 10}}},
    {1, 28, 1, {{0x4, 10}}},
    {1, 29, 1, {{0x24, 11}}},
    {1, 30, 1, {{0x25, 11}}},
    {1, 31, 1, {{0x26, 11}}},
    {1, 32, 1, {{0x27, 11}}},
    {1, 33, 1, {{0x58, 12}}},
    {1, 34, 1, {{0x59, 12}}},
    {1, 35, 1, {{0x5a, 12}}},
    {1, 36, 1, {{0x5b, 12}}},
    {1, 37, 1, {{0x5c, 12}}},
    {1, 38, 1, {{0x5d, 12}}},
    {1, 39, 1, {{0x5e, 12}}},
    {1, 40, 1, {{0x5f, 12}}},
};

// Rows indexed by (last, run) for quick look-up.
struct Index {
  // Null marks a (last, run) without a row; the 64 columns cover runs 0..63.
  std::array<std::array<const Row*, 64>, 2> byRun{};
};

template <std::size_t N>
constexpr Index BuildIndex(const Row (&rows)[N]) {
  Index index;
  // The pointers stay valid because the rows passed in are namespace-scope arrays, which is also
  // what lets the index be constexpr.
  for (const Row& r : rows) index.byRun[r.last][r.run] = &r;
  return index;
}

constexpr Index kIntra = BuildIndex(kIntraRows);
constexpr Index kInter = BuildIndex(kInterRows);

// Largest run with a code, by (last, |level| 0..27); -1 when none.
struct RunLimits {
  std::array<std::array<std::int8_t, 28>, 2> byLevel{};
};
template <std::size_t N>
constexpr RunLimits BuildRunLimits(const Row (&rows)[N]) {
  RunLimits limits;
  // Start at -1 rather than 0, because run 0 is a real limit: inter, last 1, level 3 has a code
  // for run 0 alone.
  for (auto& l : limits.byLevel)
    for (auto& v : l) v = -1;
  // A row with n levels has codes for 1..n, so it can raise the limit in each of those columns.
  // The intra rows with last 0 give 14 for level 1, 9 for level 2 and 7 for level 3.
  for (const Row& r : rows)
    for (int level = 1; level <= r.levels; ++level)
      if (r.run > limits.byLevel[r.last][level]) limits.byLevel[r.last][level] = static_cast<std::int8_t>(r.run);
  return limits;
}
constexpr RunLimits kIntraRuns = BuildRunLimits(kIntraRows);
constexpr RunLimits kInterRuns = BuildRunLimits(kInterRows);

const Row* Find(bool intra, int last, int run) {
  // Null means either an index out of range or a pair without a row; callers treat both as "no
  // code".
  if (last < 0 || last > 1 || run < 0 || run > 63) return nullptr;
  return (intra ? kIntra : kInter).byRun[last][run];
}

template <std::size_t I, std::size_t P>
constexpr SignedCodeTable BuildSignedCodes(const Row (&intra)[I], const Row (&inter)[P]) {
  // Starts as zeros, so level 0 and pairs without a code read as 0. A real entry cannot be 0, as
  // its length byte is at least 3.
  SignedCodeTable t;
  // Nine places up: one for the sign, eight for the length. Intra (0, 0) level 1 is {0x2, 2} and
  // packs to 0x2 << 9 | 3 = 0x403; 0x403 >> 8 is 4, and with the sign ORed in 3 bits go out, 100
  // or 101.
  for (const Row& r : intra)
    for (int l = 1; l <= r.levels; ++l)
      t.codes[1][r.last][r.run][l] = std::uint32_t(r.codes[l - 1].code) << 9 | (r.codes[l - 1].length + 1u);
  for (const Row& r : inter)
    for (int l = 1; l <= r.levels; ++l)
      t.codes[0][r.last][r.run][l] = std::uint32_t(r.codes[l - 1].code) << 9 | (r.codes[l - 1].length + 1u);
  return t;
}

}  // namespace

// Has external linkage despite constexpr because the included header declares it extern first.
constexpr SignedCodeTable kSignedCodes = BuildSignedCodes(kIntraRows, kInterRows);

Vlc CoefficientCode(bool intra, int last, int run, int magnitude) {
  const Row* r = Find(intra, last, run);
  // Intra (0, 1) has 10 levels: magnitude 10 gives {0x55, 12}, magnitude 11 gives length 0.
  return r && magnitude >= 1 && magnitude <= r->levels ? r->codes[magnitude - 1] : Vlc{0, 0};
}

int MaxLevel(bool intra, int last, int run) {
  const Row* r = Find(intra, last, run);
  return r ? r->levels : 0;
}

int MaxRun(bool intra, int last, int magnitude) {
  // Checked before indexing, as the columns end at 27. The table itself can also answer -1, for
  // example for inter, last 1, level 4.
  if (last < 0 || last > 1 || magnitude < 1 || magnitude > 27) return -1;
  return (intra ? kIntraRuns : kInterRuns).byLevel[last][magnitude];
}

}  // namespace dvr::usb::mpeg4
