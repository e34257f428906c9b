// decode_bench [ROUNDS]: the time of one tile's decode, by the transpose and
// by the pixel-by-pixel reference, on 32,768 tiles of random plane bytes laid
// out as a latch file's (4 MiB, as the largest level's): once with the planes
// in the cache (the same 64 tiles over and over) and once walking the whole
// file, as the tile pass does. Prints nanoseconds a tile, the best of ROUNDS.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "graphics/plane_decoder.h"

namespace {

using Decoder = void (*)(const uint8_t* const[4], uint8_t*);

constexpr int64_t Tiles = 32768;
constexpr int64_t PlaneSize = Tiles * lev2bmp::TileByteCount;

// Nanoseconds a tile for decoding count tiles from latch, tile t at t % span.
double Time(Decoder decode, const std::vector<uint8_t>& latch, int64_t span,
            std::vector<uint8_t>& out, int rounds) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t t = 0; t < Tiles; ++t) {
      const uint8_t* tile = latch.data() + 32 * (t % span);
      const uint8_t* const planes[4] = {tile, tile + PlaneSize, tile + 2 * PlaneSize,
                                        tile + 3 * PlaneSize};
      decode(planes, out.data() + 128 * t);
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns / Tiles);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  std::mt19937 rng(7);
  std::vector<uint8_t> latch(4 * PlaneSize);
  for (uint8_t& b : latch) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> out(128 * Tiles);
  // Checked here too, so that a fast figure is never one of a wrong decode.
  std::vector<uint8_t> check(128 * Tiles);
  Time(lev2bmp::DecodeTileBytes, latch, Tiles, out, 1);
  Time(lev2bmp::DecodeTileBytesByPixel, latch, Tiles, check, 1);
  if (out != check) {
    std::fprintf(stderr, "decode_bench: the two decodes differ\n");
    return 1;
  }
  std::printf("ns a tile, best of %d      in the cache   whole latch\n", rounds);
  for (const auto& [name, decode] :
       {std::pair<const char*, Decoder>{"transpose", lev2bmp::DecodeTileBytes},
        {"pixel by pixel", lev2bmp::DecodeTileBytesByPixel}}) {
    std::printf("%-24s %12.2f %13.2f\n", name, Time(decode, latch, 64, out, rounds),
                Time(decode, latch, Tiles, out, rounds));
  }
  return 0;
}
