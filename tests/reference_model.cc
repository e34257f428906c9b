/*
 * Replays a whole conversion on in-memory files and returns the text, exit status and files it
 * leaves, for comparison with a real run. RunModel copies the input files into a Model and hands
 * it to Convert, which unpacks the level, paints tiles and then sprites into one picture, and
 * stores a bitmap at several points. The order of those saves matters: Stop leaves Convert by
 * throwing Stopped, and whatever had been stored by then is the result.
 */
#include "reference_model.h"

#include <array>
#include <cctype>
#include <vector>

namespace lev2bmp::testing {
namespace {

struct Stopped {};

// Gives a non-negative number a leading blank and every number a trailing one: 3 becomes " 3 ", so
// a size reads "3  x 2 ".
std::string Num(long long v) {
  std::string text = v >= 0 ? " " : "";
  text += std::to_string(v);
  text += " ";
  return text;
}

// An offset outside the file reads as 0, so truncated level or graphics data acts as if padded
// with zeros.
long long ByteAt(const Bytes& b, long long i) {
  return (i >= 0 && i < static_cast<long long>(b.size())) ? b[static_cast<size_t>(i)] : 0;
}
long long U16(const Bytes& b, long long i) { return ByteAt(b, i) + 256 * ByteAt(b, i + 1); }
long long S16(const Bytes& b, long long i) {
  long long u = U16(b, i);
  return u >= 32768 ? u - 65536 : u;
}
long long S32(const Bytes& b, long long i) {
  long long u = U16(b, i) + 65536 * U16(b, i + 2);
  return u >= 2147483648LL ? u - 4294967296LL : u;
}

struct Model {
  const ModelRun& run;
  ModelResult result;
  bool lineOpen = false;

  // Tracks whether the text ends mid-line; an empty string changes nothing.
  void Out(const std::string& s) {
    result.out += s;
    if (!s.empty()) lineOpen = s.back() != '\n';
  }
  // Never returns, so Convert may dereference a pointer right after its null check.
  void Stop(const std::string& message) {
    Out(message + "\n? ");
    result.err = "lev2bmp: " + message + "\n";
    result.exitStatus = 1;
    throw Stopped{};
  }
  // An empty file counts as missing. The pointer refers into result.files and survives the
  // insertion of other names.
  const Bytes* Present(const std::string& name) {
    auto it = result.files.find(name);
    if (it == result.files.end() || it->second.empty()) return nullptr;
    return &it->second;
  }
};

void Convert(Model& m) {
  std::string name = m.run.commandLine;
  while (!name.empty() && name[0] == ' ') name.erase(0, 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The last 11 characters are taken as the file name: "MAPS/LEVEL07.AB2" gives "MAPS/". A name
  // short enough to prompt leaves this empty, and the typed name replaces it without being
  // upper-cased.
  std::string prefix = name.size() > 11 ? name.substr(0, name.size() - 11) : "";
  if (name.size() < 4) {
    m.Out("File to open:? ");
    std::string typed = m.run.typedLine;
    while (!typed.empty() && typed[0] == ' ') typed.erase(0, 1);
    while (!typed.empty() && typed.back() == ' ') typed.pop_back();
    name = typed;
  }
  std::string suffix = name.size() >= 3 ? name.substr(name.size() - 3) : name;

  const Bytes* packed = m.Present(name);
  if (!packed) m.Stop("File " + name + " doesn't exist!");
  m.Out("Drawing level...");

  // Unpacking, one output word at a time.
  Bytes work;
  long long length = static_cast<long long>(packed->size());
  long long at = 4;
  // Takes at least one word, even from a file with nothing after its first four bytes.
  do {
    long long word = U16(*packed, at);
    at += 2;
    // A run is marker, count, value: FE FE 03 00 05 00 yields 05 00 three times. A zero or
    // negative count yields nothing.
    if (word == 0xFEFE) {
      long long count = S16(*packed, at);
      long long lo = ByteAt(*packed, at + 2), hi = ByteAt(*packed, at + 3);
      at += 4;
      for (long long i = 0; i < count; ++i) {
        work.push_back(static_cast<uint8_t>(lo));
        work.push_back(static_cast<uint8_t>(hi));
      }
    } else {
      work.push_back(static_cast<uint8_t>(word & 255));
      work.push_back(static_cast<uint8_t>(word >> 8));
    }
  } while (at + 2 <= length);
  m.result.files["TEMP.000"] = work;

  long long W = S16(work, 0), H = S16(work, 2), planeSize = S16(work, 14);
  long long widthPx = 16 * W, heightPx = 16 * H;
  std::vector<std::vector<int>> picture(static_cast<size_t>(heightPx),
                                        std::vector<int>(static_cast<size_t>(widthPx), 0));
  std::string bitmapName = name.substr(0, name.size() - 3) + "BMP";
  auto saveBitmap = [&] {
    // Two pixels share a byte. The width is a multiple of 16, so rows already meet BMP's four-byte
    // alignment without padding.
    long long rowBytes = widthPx / 2;
    Bytes bmp(static_cast<size_t>(118 + rowBytes * heightPx), 0);
    auto put32 = [&](size_t i, long long v) {
      for (int k = 0; k < 4; ++k) bmp[i + k] = static_cast<uint8_t>((v >> (8 * k)) & 255);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<long long>(bmp.size()));
    put32(10, 118);
    put32(14, 40);
    put32(18, widthPx);
    put32(22, heightPx);
    bmp[26] = 1;
    bmp[28] = 4;
    static const int rgb[16][3] = {{0, 0, 0},     {84, 84, 84},   {168, 0, 0},     {252, 84, 84},
                                   {0, 168, 0},   {84, 252, 84},  {168, 84, 0},    {252, 252, 84},
                                   {0, 0, 168},   {84, 84, 252},  {168, 0, 168},   {252, 84, 252},
                                   {0, 168, 168}, {84, 252, 252}, {168, 168, 168}, {252, 252, 252}};
    for (int i = 0; i < 16; ++i) {
      bmp[54 + 4 * i] = static_cast<uint8_t>(rgb[i][2]);
      bmp[55 + 4 * i] = static_cast<uint8_t>(rgb[i][1]);
      bmp[56 + 4 * i] = static_cast<uint8_t>(rgb[i][0]);
    }
    for (long long y = 0; y < heightPx; ++y) {
      // BMP rows run bottom to top, so picture row 0 goes last.
      size_t rowStart = static_cast<size_t>(118 + (heightPx - 1 - y) * rowBytes);
      for (long long x = 0; x < widthPx; ++x) {
        int v = picture[y][x];
        uint8_t& b = bmp[rowStart + static_cast<size_t>(x / 2)];
        b = static_cast<uint8_t>(x % 2 == 0 ? (b & 0x0F) | (v << 4) : (b & 0xF0) | v);
      }
    }
    m.result.files[bitmapName] = bmp;
  };
  // Saved while still all colour 0, so a stop at a missing header or latch file leaves a blank
  // bitmap.
  saveBitmap();

  std::string headerName = prefix + "EGAHEAD." + suffix;
  std::string latchName = prefix + "EGALATCH." + suffix;
  std::string spriteName = prefix + "EGASPRIT." + suffix;
  const Bytes* header = m.Present(headerName);
  if (!header) m.Stop("File " + headerName + " doesn't exist!");
  const Bytes* latch = m.Present(latchName);
  if (!latch) m.Stop("File " + latchName + " doesn't exist!");

  // Planes of 16-bit cells follow a 32-byte header. With W = 3, plane 0, row 1, column 2 is at 32
  // + 6 + 4 = 42.
  auto cell = [&](int plane, long long r, long long c) {
    return S16(work, 32 + plane * planeSize + 2 * W * r + 2 * c);
  };
  long long latchPlane = S32(*header, 0), tileCount = S16(*header, 28), tileData = S32(*header, 30);
  // The bound is inclusive, and a progress line is printed even for a tile the map doesn't use.
  for (long long t = 0; t <= tileCount; ++t) {
    if (m.lineOpen) m.Out("\n");
    m.Out("Drawing level...size" + Num(W) + " x" + Num(H) + "...tile" + Num(t) + "\n");
    for (long long r = 0; r < H; ++r) {
      for (long long c = 0; c < W; ++c) {
        if (cell(0, r, c) != t) continue;
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 16; ++x) {
            // A tile takes 32 bytes per plane, two per row: tile 2, y 3, x 9 lies 64 + 6 + 1 = 71
            // bytes past tileData.
            long long i = tileData + 32 * t + 2 * y + x / 8;
            int value = 0;
            for (int k = 0; k < 4; ++k) {
              value |= static_cast<int>((ByteAt(*latch, k * latchPlane + i) >> (7 - x % 8)) & 1)
                       << (3 - k);
            }
            picture[16 * r + y][16 * c + x] = value;
          }
        }
      }
    }
  }
  // Keeps the finished tiles in the bitmap if the sprite file is missing.
  saveBitmap();

  const Bytes* sprites = m.Present(spriteName);
  if (!sprites) m.Stop("File " + spriteName + " doesn't exist!");
  long long spritePlane = S32(*header, 4), table = S32(*header, 12);
  m.Out("Placing sprites...\n");

  char last = name.back();
  std::vector<long long> list;
  // The name's last character picks the list; position plus one is the map code, so here code 1
  // draws sprite 74.
  if (last == '2') list = {74, 48, 88, 102, 112, 126, 128};
  else if (last == '3')
    list = {63, 47, 85, 118, 77, 93, 109, 110, 107, 108, 68, 114, 146, 103, 104, 105, 106, 106};
  else list = {48, 60, 70, 88, 98, 112, 112, 112, 112, 114};

  // Width w is in bytes, eight pixels each. Returns false for a sprite without data.
  auto draw = [&](long long s, long long r, long long c, bool listRule) {
    long long entry = table + 128 * s;
    long long w = S16(*header, entry), h = S16(*header, entry + 2);
    long long start = 16 * S16(*header, entry + 6) + S16(*header, entry + 4);
    if (w * h > 2000) {
      // Sprites drawn so far must reach the bitmap before the stop.
      saveBitmap();
      m.Stop("Tried to read too much data!");
    }
    for (long long y = 0; y < h; ++y) {
      for (long long x = 0; x < 8 * w; ++x) {
        long long py = 16 * r + y, px = 16 * c + x;
        if (py >= heightPx || px >= widthPx) continue;
        long long i = start + w * y + x / 8;
        int v = 0;
        for (int k = 0; k < 5; ++k) {
          int bit = static_cast<int>((ByteAt(*sprites, k * spritePlane + i) >> (7 - x % 8)) & 1);
          v |= bit << (k == 4 ? 4 : 3 - k);
        }
        // The fifth plane adds 16, which normally leaves the background showing. Under listRule,
        // values 18 to 31 still paint: 20 gives colour 4, while 16 and 17 stay transparent.
        if (v < 16) picture[py][px] = v;
        else if (listRule && v > 17) picture[py][px] = v - 16;
      }
    }
    return w * h > 0;
  };

  for (size_t i = 0; i < list.size(); ++i) {
    long long code = static_cast<long long>(i) + 1;
    bool fetched = false;
    for (long long r = 0; r < H; ++r) {
      for (long long c = 0; c < W; ++c) {
        if (cell(1, r, c) != code) continue;
        if (!fetched) m.Out("REtrieve" + Num(table + 128 * list[i] + 1) + Num(code) + "\n");
        // draw must come first in the ||, or later cells would be skipped once fetched is true. An
        // empty sprite keeps it false, so its line repeats for each cell.
        fetched = draw(list[i], r, c, true) || fetched;
      }
    }
  }
  // Runs after the list, so sprite 0 covers earlier sprites where they overlap.
  for (long long r = 0; r < H; ++r) {
    for (long long c = 0; c < W; ++c) {
      if (cell(1, r, c) == 255) draw(0, r, c, false);
    }
  }
  saveBitmap();
  // Reached only by a complete run; a stop leaves the work file.
  m.result.files.erase("TEMP.000");
  // Only a note: the exit status stays 0.
  if (W == 0 || H == 0) {
    m.result.err = "lev2bmp: " + name + " has no cells (" + std::to_string(W) + " x " +
                   std::to_string(H) + "): " + bitmapName + " holds no picture\n";
  }
}

}  // namespace

ModelResult RunModel(const ModelRun& run) {
  Model m{run, {}, false};
  m.result.files = run.files;
  try {
    Convert(m);
  } catch (const Stopped&) {
  }
  return m.result;
}

}  // namespace lev2bmp::testing
