#include "bitmap/band_drawing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/memory.h"
#include "platform/threads.h"

namespace lev2bmp {
void StampSprite(const Band& band, const BitmapGeometry& geometry, const FetchedSprite& sprite,
                 int32_t r, int32_t c) {
  const int64_t top = 16 * int64_t{r};
  const int64_t left = 8 * int64_t{c};
  const int64_t first = std::max(top, band.top);
  const int64_t end = std::min({top + sprite.h, band.bottom, geometry.heightPx});
  const int64_t columns = std::min<int64_t>(4 * int64_t{sprite.w}, geometry.rowBytes - left);
  const int64_t stampRow = 4 * int64_t{sprite.w};
  for (int64_t Y = first; Y < end; ++Y) {
    uint8_t* p = band.Row(Y) + left;
    const uint8_t* keep = sprite.keep.data() + stampRow * (Y - top);
    const uint8_t* ink = sprite.ink.data() + stampRow * (Y - top);
    for (int64_t x = 0; x < columns; ++x) p[x] = static_cast<uint8_t>((p[x] & keep[x]) | ink[x]);
  }
}

void DrawTiles(const DrawPlan& plan, const Band& band) {
  static const TileBlock Black{};
  const LevelHeader& level = plan.level;
  const int64_t numbers = plan.tileNumbersDone;
  MapRow row = MakeMapRow(level);
  std::vector<const uint8_t*> tileOf(static_cast<size_t>(level.width));
  for (int64_t r = band.top / 16; r < band.bottom / 16; ++r) {
    ReadMapRow(plan.work, level, 0, static_cast<int32_t>(r), row);
    for (int32_t c = 0; c < level.width; ++c) {
      const int32_t t = CellAt(row, c);
      const int32_t slot = t >= 0 && t < numbers ? plan.tileSlot[static_cast<size_t>(t)] : -1;
      tileOf[static_cast<size_t>(c)] = slot >= 0 ? TileAt(plan, slot) : Black.data();
    }
    // One pixel row across the whole map at a time: the writes run along
    // the row, where a cell's 16 rows at once would land a row's length
    // apart, all in one set of the cache.
    for (int64_t y = 0; y < 16; ++y) {
      uint8_t* out = band.Row(16 * r + y);
      for (const uint8_t* tile : tileOf) {
        std::memcpy(out, tile + 8 * y, 8);
        out += 8;
      }
    }
  }
}

void DrawSprites(const DrawPlan& plan, const Band& band) {
  const int64_t width = plan.level.width;
  for (const SpriteTurn& turn : plan.spriteTurns) {
    if (turn.sprite.Empty()) continue;
    const std::span<const int32_t> cells =
        CellsHolding(plan.spriteCells, turn.code).first(turn.stamped);
    // A stamp covers the cell rows from its own down through as many as its
    // height reaches: only those whose stamps reach the band are visited.
    const int64_t rowsCovered = (int64_t{turn.sprite.h} + 15) / 16;
    const int64_t firstRow = std::max<int64_t>(0, band.top / 16 - rowsCovered + 1);
    const int64_t endRow = (band.bottom + 15) / 16;
    const auto begin = std::lower_bound(cells.begin(), cells.end(), firstRow * width);
    const auto end = std::lower_bound(begin, cells.end(), endRow * width);
    for (auto at = begin; at != end; ++at) {
      StampSprite(band, plan.geometry, turn.sprite, static_cast<int32_t>(*at / width),
                  static_cast<int32_t>(*at % width));
    }
  }
}

int64_t BandBytes(const BitmapGeometry& geometry) {
  const int64_t wanted =
      std::clamp((geometry.length - PixelDataOffset) / 32, SmallestBand, LargestBand);
  // Memory given in large pages costs no more up to the page's end.
  return std::min(LargestBand, static_cast<int64_t>(WorkMemorySpan(static_cast<size_t>(wanted))));
}

namespace {

// The pixels start this far into a page of the file. The system copies a
// write into its cache of the file faster where the write starts on a page
// boundary, so the bands are written from one to the next (WriteBand), each
// with this many bytes of memory in front of it.
constexpr int64_t FilePage = 4096;
constexpr int64_t SpillBytes = PixelDataOffset % FilePage;
// The smallest band, one cell row of one cell, holds 16 rows of 8 bytes.
static_assert(SpillBytes > 0 && SpillBytes <= 16 * 8);

// How many bands are written between two looks at the bitmap's length:
// looking after every band of 1 MiB took about a twentieth of the writing.
constexpr int64_t BandsBetweenLengthChecks = 16;

// The picture's bands, counted from the bottom (the file's first bytes): band
// k holds the cell rows begin to end - 1.
struct BandLayout {
  int64_t cellRows = 0;
  int64_t bandCellRows = 0;
  int64_t cellRowBytes = 0;
  int64_t count = 0;

  int64_t End(int64_t k) const { return cellRows - k * bandCellRows; }
  int64_t Begin(int64_t k) const { return std::max<int64_t>(0, End(k) - bandCellRows); }
  int64_t Size(int64_t k) const { return (End(k) - Begin(k)) * cellRowBytes; }
};

BandLayout LayoutOf(const DrawPlan& plan, int64_t bandCellRows) {
  BandLayout layout;
  layout.cellRows = plan.level.height;
  layout.cellRowBytes = 16 * plan.geometry.rowBytes;
  if (layout.cellRows <= 0 || layout.cellRowBytes <= 0) return layout;
  if (bandCellRows <= 0) {
    bandCellRows = std::max<int64_t>(1, BandBytes(plan.geometry) / layout.cellRowBytes);
  }
  layout.bandCellRows = std::min(bandCellRows, layout.cellRows);
  layout.count = (layout.cellRows + layout.bandCellRows - 1) / layout.bandCellRows;
  return layout;
}

Band BandAt(const DrawPlan& plan, const BandLayout& layout, int64_t k, uint8_t* data) {
  return Band{16 * layout.Begin(k), 16 * layout.End(k), plan.geometry.rowBytes, data};
}

void DrawBand(const DrawPlan& plan, const Band& band) {
  DrawTiles(plan, band);
  DrawSprites(plan, band);
}

// The bands shared out between the threads that draw them. Each thread takes
// the next band, draws it into a band of memory of its own and, when the
// bands before it are written, writes it and gives the turn on: the bands go
// out in file order, each once, and each is written from the cache of the core
// that drew it. Every change is made under the mutex, so that a thread asleep
// on the condition misses none; the counts are atomic as well, so that a
// thread can look at them first without the mutex for a while before it sleeps.
struct Pipeline {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<int64_t> nextToDraw{0};
  std::atomic<int64_t> written{0};
  std::exception_ptr failure;
  std::atomic<bool> stopping{false};
  // The last bytes of the band written last, which the next band writes in
  // front of its own; only the thread whose turn it is touches them.
  std::array<uint8_t, SpillBytes> spilled{};
};

// Writes band k, which is drawn at data, as its turn in the pipeline: from the
// page boundary before its first byte (the bytes in front being the last ones
// of the band before it) to the page boundary before its end, where the rest
// is left to the band after it. The first band starts at its first byte, and
// the last one ends at the file's end.
void WriteBand(const DrawPlan& plan, const BandLayout& layout, int64_t k, File& bitmap,
               uint8_t* data, Pipeline& pipeline) {
  const int64_t start = PixelRowOffset(plan.geometry, 16 * layout.End(k) - 1, 0);
  const int64_t size = layout.Size(k);
  const uint8_t* from = data;
  int64_t n = size;
  if (k > 0) {
    std::memcpy(data - SpillBytes, pipeline.spilled.data(), SpillBytes);
    from -= SpillBytes;
    n += SpillBytes;
  }
  if (k + 1 < layout.count) {
    std::memcpy(pipeline.spilled.data(), data + size - SpillBytes, SpillBytes);
    n -= SpillBytes;
  }
  // A cut shortens the file until a later band's write grows it again, and
  // only the last band's write gives it back its whole length: a cut made
  // before that write is found just before it, one made after it by the
  // header's check at the end, and the looks between only find it sooner.
  if (k > 0 && k + 1 == layout.count) FailIfCutShort(bitmap, plan.geometry.length);
  WriteOutputAt(bitmap, start - (data - from), from, n);
  if ((k + 1) % BandsBetweenLengthChecks == 0) FailIfCutShort(bitmap, plan.geometry.length);
}

// How long the thread next in line looks for its turn before it sleeps: a
// few writes of a band. A write held up for longer by the system (a cache
// full of pages still to be written out) would otherwise keep a core busy
// for nothing.
constexpr auto LookForTurn = std::chrono::milliseconds(1);

// Waits until it is band k's turn to be written, or the drawing stops. A
// thread whose band is further back in line sleeps until the band just before
// its own is being written: woken while that write goes on, it then looks for
// its turn without sleeping, so that one write follows the other with no
// wake-up between them (on a virtual machine a wake-up costs about what a
// write does), and at most one thread looks at a time.
void WaitForTurn(Pipeline& pipeline, int64_t k) {
  const auto nextInLine = [&] {
    return pipeline.written.load() >= k - 1 || pipeline.stopping.load();
  };
  const auto turn = [&] { return pipeline.written.load() == k || pipeline.stopping.load(); };
  if (!nextInLine()) {
    std::unique_lock<std::mutex> lock(pipeline.mutex);
    pipeline.changed.wait(lock, nextInLine);
  }
  // The clock is read once every so many looks: reading it costs more than a look.
  const auto until = std::chrono::steady_clock::now() + LookForTurn;
  for (int looks = 1; !turn(); ++looks) {
    if (looks % 64 == 0 && std::chrono::steady_clock::now() >= until) {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.changed.wait(lock, turn);
      return;
    }
  }
}

// Stops every thread with the first failure, which the caller rethrows.
void Stop(Pipeline& pipeline, std::exception_ptr failure) {
  {
    const std::lock_guard<std::mutex> lock(pipeline.mutex);
    if (!pipeline.failure) pipeline.failure = failure;
    pipeline.stopping.store(true);
  }
  pipeline.changed.notify_all();
}

struct ProgressShown;

// One drawing thread's share, the calling thread's too: bands taken in turn
// until none is left or the drawing stops.
void DrawAndWriteBands(const DrawPlan& plan, const BandLayout& layout, File& bitmap,
                       Pipeline& pipeline, uint8_t* memory, ProgressShown& shown);

// The drawing threads, joined however the drawing ends (stopped first when it
// ends in an exception): no thread outlives the plan, the memory or the file
// it works for.
struct DrawingThreads {
  Pipeline& pipeline;
  std::vector<std::thread> threads;

  ~DrawingThreads() {
    if (std::uncaught_exceptions() > 0) Stop(pipeline, nullptr);
    for (std::thread& thread : threads) thread.join();
  }
};

// Calls the progress's show as DrawingProgress says, from the thread whose
// turn it is to write, and at the end from the calling one.
struct ProgressShown {
  explicit ProgressShown(const DrawingProgress* shownBy) : progress(shownBy) {}
  ProgressShown(const ProgressShown&) = delete;
  ProgressShown& operator=(const ProgressShown&) = delete;

  const DrawingProgress* progress = nullptr;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last{};
  bool shown = false;

  void Written(int64_t bands, int64_t count) {
    if (progress == nullptr || !progress->show) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start < progress->after || (shown && now - last < progress->every)) return;
    last = now;
    shown = true;
    progress->show(static_cast<double>(bands) / static_cast<double>(count));
  }

  ~ProgressShown() {
    if (!shown) return;
    try {
      progress->show(-1);
    } catch (...) {
      // The status line is left; what ended the drawing is what the run reports.
    }
  }
};

void DrawAndWriteBands(const DrawPlan& plan, const BandLayout& layout, File& bitmap,
                       Pipeline& pipeline, uint8_t* memory, ProgressShown& shown) {
  try {
    for (;;) {
      if (pipeline.stopping.load()) return;
      const int64_t k = pipeline.nextToDraw.fetch_add(1);
      if (k >= layout.count) return;
      DrawBand(plan, BandAt(plan, layout, k, memory));
      WaitForTurn(pipeline, k);
      if (pipeline.stopping.load()) return;
      WriteBand(plan, layout, k, bitmap, memory, pipeline);
      // Called by one thread at a time: the one whose turn it is.
      shown.Written(k + 1, layout.count);
      {
        const std::lock_guard<std::mutex> lock(pipeline.mutex);
        pipeline.written.store(k + 1);
      }
      pipeline.changed.notify_all();
    }
  } catch (...) {
    Stop(pipeline, std::current_exception());
  }
}

}  // namespace

int DrawingWorkers(int64_t bandCount) {
#ifdef LEV2BMP_NO_THREADS
  // A build for a system without threads draws on the calling thread alone.
  static_cast<void>(bandCount);
  return 0;
#else
  // The band count first: asking for the cores reads a file of the system's,
  // which a small picture's run need not pay for.
  if (bandCount < FewestThreadedBands) return 0;
  const int64_t cores = std::thread::hardware_concurrency();
  if (cores <= 1) return 0;
  return static_cast<int>(std::min<int64_t>(cores - 1, LargestDrawingWorkers));
#endif
}

namespace {

// Threads for the picture where a band of ThreadedBand holds whole cell rows:
// where one cell row is more, each band in flight would be one, and a few of
// them would take many times the memory of the one band drawn at a time.
int WorkersFor(const DrawPlan& plan, int64_t bandCellRows) {
  const BandLayout layout = LayoutOf(plan, bandCellRows);
  if (layout.count == 0 || layout.cellRowBytes > ThreadedBand) return 0;
  if (bandCellRows > 0) return DrawingWorkers(layout.count);
  return DrawingWorkers(
      LayoutOf(plan, std::max<int64_t>(1, ThreadedBand / layout.cellRowBytes)).count);
}

}  // namespace

void DrawBitmap(const DrawPlan& plan, File& bitmap, int64_t bandCellRows) {
  DrawBitmapWith(plan, bitmap, bandCellRows, WorkersFor(plan, bandCellRows));
}

void DrawBitmap(const DrawPlan& plan, File& bitmap, Console& console) {
  std::string shownLine;
  DrawingProgress progress;
  progress.show = [&](double share) {
    // Each status overwrites the one before it from the line's start; the end
    // blanks it out, so the screen is left as the run's output made it.
    std::string text = "\r";
    if (share < 0) {
      text.append(shownLine.size(), ' ');
      text += "\r";
      shownLine.clear();
    } else {
      shownLine = "lev2bmp: drawing " + bitmap.name + "... " +
                  std::to_string(static_cast<int>(share * 100)) + "%";
      text += shownLine;
    }
    ShowStatusOnError(console, text);
  };
  DrawBitmapWith(plan, bitmap, 0, WorkersFor(plan, 0), &progress);
}

void DrawBitmapWith(const DrawPlan& plan, File& bitmap, int64_t bandCellRows, int workers,
                    const DrawingProgress* progress) {
  BandLayout layout = LayoutOf(plan, bandCellRows);
  if (layout.count == 0) return;
  // Threads take bands of ThreadedBand, each of which stays in its core's
  // cache from its drawing to its writing.
  if (workers > 0 && bandCellRows <= 0) {
    layout = LayoutOf(plan, std::max<int64_t>(1, ThreadedBand / layout.cellRowBytes));
  }
  workers = static_cast<int>(std::clamp<int64_t>(workers, 0, layout.count - 1));
  // Not cleared: every byte of a band is set by its tiles, black where a
  // cell has none. One band for each thread that draws, each with a page in
  // front for the bytes that the band before it leaves.
  const int64_t slotBytes = FilePage + layout.bandCellRows * layout.cellRowBytes;
  const WorkMemory memory = AllocateWorkMemory(static_cast<size_t>((workers + 1) * slotBytes));
  // Looked at before the first write too: the header and palette, written
  // when the file was created, are lost to a cut made while the run planned.
  FailIfCutShort(bitmap, plan.geometry.length);

  ProgressShown shown{progress};
  Pipeline pipeline;
  {
    DrawingThreads drawing{pipeline, {}};
    for (int i = 0; i < workers; ++i) {
      try {
        drawing.threads.push_back(StartThread(
            DrawAndWriteBands, std::cref(plan), std::cref(layout), std::ref(bitmap),
            std::ref(pipeline), memory.get() + (i + 1) * slotBytes + FilePage, std::ref(shown)));
      } catch (const std::system_error&) {
        // A system without threads (the page's, unless it is isolated), or
        // out of them: those started share the bands with this one.
        break;
      }
    }
    DrawAndWriteBands(plan, layout, bitmap, pipeline, memory.get() + FilePage, shown);
  }
  if (pipeline.failure) std::rethrow_exception(pipeline.failure);
}

std::vector<uint8_t> TileLayerBytes(const DrawPlan& plan, const Palette& palette) {
  const BitmapGeometry& geometry = plan.geometry;
  std::vector<uint8_t> bytes(static_cast<size_t>(geometry.length), 0);
  const std::array<uint8_t, 32> header = BitmapHeaderBytes(geometry);
  std::copy(header.begin(), header.end(), bytes.begin());
  std::copy(palette.begin(), palette.end(), bytes.begin() + PaletteOffset);
  if (geometry.heightPx > 0 && geometry.rowBytes > 0) {
    DrawTiles(plan, Band{0, geometry.heightPx, geometry.rowBytes, bytes.data() + PixelDataOffset});
  }
  return bytes;
}

void DrawCellRows(const DrawPlan& plan, int64_t firstRow, int64_t endRow, uint8_t* out) {
  firstRow = std::max<int64_t>(0, firstRow);
  endRow = std::min<int64_t>(plan.level.height, endRow);
  if (endRow <= firstRow || plan.geometry.rowBytes <= 0) return;
  const Band band{16 * firstRow, 16 * endRow, plan.geometry.rowBytes, out};
  DrawTiles(plan, band);
  DrawSprites(plan, band);
}

}  // namespace lev2bmp
