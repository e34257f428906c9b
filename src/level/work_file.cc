#include "level/work_file.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lev2bmp {

LevelHeader ReadLevelHeader(const ByteSource& work) {
  LevelHeader header;
  header.width = ReadWord(work, 0);
  header.height = ReadWord(work, 2);
  header.mapPlaneSize = ReadWord(work, 14);
  return header;
}

MapRow MakeMapRow(const LevelHeader& header) {
  MapRow row;
  row.width = header.width > 0 ? header.width : 0;
  row.buffer.assign(2 * static_cast<size_t>(row.width), 0);
  row.cells = row.buffer.data();
  return row;
}

CellMatch MatchFor(int32_t value) {
  CellMatch match;
  match.value = value;
  match.possible = value >= -32768 && value <= 32767;
  // The lanes are built from the value's file bytes, so the test does not
  // depend on the host's byte order.
  uint8_t pattern[16];
  for (int i = 0; i < 8; ++i) StoreWord(pattern + 2 * i, static_cast<uint32_t>(value));
  std::memcpy(&match.lanes, pattern, sizeof pattern);
  return match;
}

namespace cell_scan {

int64_t NextStretchNarrow(const uint8_t* cells, int64_t from, int64_t end,
                          const CellMatch& match) {
  for (int64_t i = from; i < end; i += StretchCells) {
    CellVector hits = LoadCells(cells, i) == match.lanes;
#pragma GCC unroll 7
    for (int64_t k = 8; k < StretchCells; k += 8) hits |= LoadCells(cells, i + k) == match.lanes;
    if (AnyLane(hits)) return i;
  }
  return end;
}

#if defined(__x86_64__)
namespace {

// 16 cells against the value. They are loaded as host words, which on x86 are
// the file's little-endian words.
[[gnu::target("avx2")]] inline __m256i CompareWide(const uint8_t* p, __m256i lanes) {
  return _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), lanes);
}

}  // namespace

[[gnu::target("avx2")]] int64_t NextStretchWide(const uint8_t* cells, int64_t from, int64_t end,
                                                const CellMatch& match) {
  const __m256i lanes = _mm256_set1_epi16(static_cast<int16_t>(match.value));
  for (int64_t i = from; i < end; i += StretchCells) {
    const uint8_t* p = cells + 2 * i;
    __m256i hits = _mm256_or_si256(_mm256_or_si256(CompareWide(p, lanes), CompareWide(p + 32, lanes)),
                                   _mm256_or_si256(CompareWide(p + 64, lanes), CompareWide(p + 96, lanes)));
    if (!_mm256_testz_si256(hits, hits)) return i;
  }
  return end;
}
#endif

}  // namespace cell_scan

int64_t NextStretchHolding(const uint8_t* cells, int64_t from, int64_t end,
                           const CellMatch& match) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return cell_scan::NextStretchWide(cells, from, end, match);
#endif
  return cell_scan::NextStretchNarrow(cells, from, end, match);
}

}  // namespace lev2bmp
