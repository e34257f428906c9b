// The test support's part shared by every system; each system's own part is
// in test_support_posix.cc or test_support_win32.cc, chosen by CMake.
#include "test_support.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "level_writer.h"
#include "test_support_system.h"

namespace lev2bmp::testing {

std::string native::ReadAll(const std::string& path) {
  // Binary mode keeps the carriage returns that text mode would drop on Windows.
  std::ifstream in(native::StreamPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ProgramResult RunLev2bmp(const std::string& dir, const std::vector<std::string>& args,
                         const std::optional<std::string>& input) {
  RunOptions options;
  options.input = input;
  return RunLev2bmpWith(dir, args, options);
}

std::optional<Bytes> ReadFileBytes(const std::string& path) {
  std::ifstream in(native::StreamPath(path), std::ios::binary);
  // A file that cannot be opened gives nullopt, while an empty one gives no bytes; ReadAll does
  // not tell them apart.
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(native::StreamPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so one check covers both steps.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, Bytes> files;
  native::SnapshotInto(dir, "", files);
  return files;
}

std::set<std::string> Names(const std::map<std::string, Bytes>& files) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}

std::map<std::string, Bytes> SeededLevelFiles(const std::string& levelName, int seed, int width,
                                              int height, int tileCount) {
  writer::LevelMap map = writer::BlankMap(width, height);
  for (size_t i = 0; i < map.tiles.size(); ++i) {
    // With seed 1 and tileCount 9, cell 0 gets 13 % 10 = 3 and cell 1 gets 20 % 10 = 0.
    map.tiles[i] = static_cast<int16_t>((i * 7 + static_cast<size_t>(seed) * 13) %
                                        static_cast<size_t>(tileCount + 1));
  }
  for (size_t i = 0; i < map.sprites.size(); i += 5)
    map.sprites[i] = static_cast<int16_t>(1 + (i + seed) % 3);
  // Tile numbers run from 0 to tileCount inclusive, hence one more entry.
  std::vector<writer::Tile> tiles(static_cast<size_t>(tileCount) + 1);
  for (size_t t = 0; t < tiles.size(); ++t) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Values stay within 0 to 15: tile 2 with seed 1 at x 3, y 5 gives 18 % 16 = 2.
        tiles[t].pixels[y][x] = static_cast<uint8_t>((t + static_cast<size_t>(seed) + x * y) % 16);
      }
    }
  }
  // The highest index filled below is 70, so 71 entries are needed; the others stay as
  // default-constructed.
  std::vector<writer::Sprite> sprites(71);
  for (int s : {0, 48, 60, 70})
    sprites[s] = writer::BlankSprite(2, 12, static_cast<uint8_t>(s % 16));
  writer::GraphicsSet set = writer::BuildGraphics(tiles, static_cast<int16_t>(tileCount), sprites);
  // The name "MAP.ABC" gives "ABC" and so "EGAHEAD.ABC". A name shorter than 3 characters makes
  // the position wrap, and substr throws std::out_of_range.
  const std::string suffix = levelName.substr(levelName.size() - 3);
  return {{levelName, writer::LevelFileBytes(map)},
          {"EGAHEAD." + suffix, set.header},
          {"EGALATCH." + suffix, set.latch},
          {"EGASPRIT." + suffix, set.sprite}};
}

}  // namespace lev2bmp::testing
