// fuzz_seeds DIR [SAMPLE_DIR]: writes the fuzzer's seed corpus: level sets made
// with the level writer, and, given the folder of the sample level set, each
// of its three levels.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_input.h"
#include "level_writer.h"

namespace {

namespace writer = lev2bmp::writer;
using lev2bmp::fuzzing::FuzzFiles;

bool Save(const std::string& path, const FuzzFiles& files) {
  return writer::WriteFile(path, lev2bmp::fuzzing::JoinInput(files));
}

// A file that cannot be opened gives empty bytes, not an error; main relies on this to notice an
// absent level.
writer::Bytes Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return writer::Bytes(std::istreambuf_iterator<char>(in), {});
}

// Codes and pixels follow from their indexes alone, so the same arguments describe the same set on
// every run.
FuzzFiles SmallSet(int width, int height, int tileCount, char last) {
  writer::LevelMap map = writer::BlankMap(width, height);
  // Codes run from 0 to tileCount + 1, one past the last tile drawn below: with tileCount 2 they
  // go 0, 1, 2, 3, 0. The modulus stays at least 2, even for a count of 0.
  for (size_t i = 0; i < map.tiles.size(); ++i)
    map.tiles[i] = static_cast<int16_t>(i % (tileCount + 2));
  for (size_t i = 0; i < map.sprites.size(); ++i) {
    static const int16_t Codes[] = {0, 1, 2, 255, 0, 3, 7, 18};
    map.sprites[i] = Codes[i % 8];
  }
  std::vector<writer::Tile> tiles(static_cast<size_t>(tileCount + 1));
  for (size_t t = 0; t < tiles.size(); ++t) {
    for (int y = 0; y < 16; ++y) {
      // Row 0 and column 0 hold t itself, so neighbouring tiles differ; tile 1 at x 3, y 5 gives
      // 16 % 16 = 0.
      for (int x = 0; x < 16; ++x) tiles[t].pixels[y][x] = static_cast<uint8_t>((t + x * y) % 16);
    }
  }
  std::vector<writer::Sprite> sprites(147);
  // Only these nine get a picture here; the other entries stay default Sprites. Sizes vary with
  // the number: 47 gives 1 + 2 = 3 and 8 + 7 = 15.
  for (int s : {0, 47, 48, 60, 63, 70, 74, 85, 128}) {
    sprites[s] = writer::BlankSprite(1 + s % 3, 8 + s % 20, 0);
    for (size_t i = 0; i < sprites[s].pixels.size(); ++i)
      sprites[s].pixels[i] = static_cast<uint8_t>((i + s) % 32);
  }
  writer::GraphicsSet set = writer::BuildGraphics(tiles, static_cast<int16_t>(tileCount), sprites);
  FuzzFiles files;
  files.lastCharacter = last;
  files.level = writer::LevelFileBytes(map);
  files.header = set.header;
  files.latch = set.latch;
  files.sprite = set.sprite;
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR [SAMPLE_DIR]\n");
    return 2;
  }
  std::string dir = argv[1];
  // The first save that fails skips the rest, and ok carries the failure down to the exit status.
  bool ok = Save(dir + "/small-1", SmallSet(3, 2, 2, '1')) &&
            Save(dir + "/small-2", SmallSet(5, 4, 6, '2')) &&
            Save(dir + "/small-3", SmallSet(7, 3, 3, '3')) &&
            Save(dir + "/empty-map", SmallSet(0, 0, 0, 'X'));
  FuzzFiles missing = SmallSet(2, 2, 1, '1');
  // The seed still holds the bytes of all four files; only its first byte changes, to 0 | 3 << 2 =
  // 12.
  missing.missing = 3;
  ok = ok && Save(dir + "/missing-sprites", missing);
  if (argc > 2) {
    std::string sample = argv[2];
    for (char last : {'1', '2', '3'}) {
      std::string suffix = std::string("SM") + last;
      FuzzFiles files;
      files.lastCharacter = last;
      files.level = Load(sample + "/LEVEL0" + last + "." + suffix);
      files.header = Load(sample + "/EGAHEAD." + suffix);
      files.latch = Load(sample + "/EGALATCH." + suffix);
      files.sprite = Load(sample + "/EGASPRIT." + suffix);
      // An empty level counts as a failure, while an empty graphics file is saved as a part of
      // length 0.
      ok = ok && !files.level.empty() && Save(dir + "/sample-" + suffix, files);
    }
  }
  if (!ok) {
    std::fprintf(stderr, "fuzz_seeds: cannot write the seeds into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
