#include "bitmap/band_drawing.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/memory.h"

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

void WriteBand(const DrawPlan& plan, const BandLayout& layout, int64_t k, File& bitmap,
               const uint8_t* data) {
  const int64_t top = 16 * layout.End(k) - 1;
  WriteOutputAt(bitmap, PixelRowOffset(plan.geometry, top, 0), data, layout.Size(k));
  FailIfCutShort(bitmap, plan.geometry.length);
}

// The bands in flight between the drawing threads and the writing one. Band k
// is drawn into slot k % slots, which is free once band k - slots is written:
// the slots bound the memory, and the writer takes the bands in file order.
struct Pipeline {
  std::mutex mutex;
  std::condition_variable changed;
  int64_t slots = 0;
  int64_t nextToDraw = 0;
  int64_t written = 0;
  // For each slot, the band drawn in it and not yet written; -1 for none.
  std::vector<int64_t> drawnIn;
  std::exception_ptr failure;
  bool stopping = false;
};

void DrawingThread(const DrawPlan& plan, const BandLayout& layout, Pipeline& pipeline,
                   uint8_t* memory, int64_t slotBytes) {
  for (;;) {
    int64_t k = 0;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.changed.wait(lock, [&] {
        return pipeline.stopping || pipeline.nextToDraw >= layout.count ||
               pipeline.nextToDraw < pipeline.written + pipeline.slots;
      });
      if (pipeline.stopping || pipeline.nextToDraw >= layout.count) return;
      k = pipeline.nextToDraw++;
    }
    const int64_t slot = k % pipeline.slots;
    try {
      DrawBand(plan, BandAt(plan, layout, k, memory + slot * slotBytes));
    } catch (...) {
      const std::lock_guard<std::mutex> lock(pipeline.mutex);
      if (!pipeline.failure) pipeline.failure = std::current_exception();
      pipeline.stopping = true;
      pipeline.changed.notify_all();
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(pipeline.mutex);
      pipeline.drawnIn[static_cast<size_t>(slot)] = k;
    }
    pipeline.changed.notify_all();
  }
}

// The drawing threads, stopped and joined however the writing ends: no thread
// outlives the plan, the memory or the file it works for.
struct DrawingThreads {
  Pipeline& pipeline;
  std::vector<std::thread> threads;

  ~DrawingThreads() {
    {
      const std::lock_guard<std::mutex> lock(pipeline.mutex);
      pipeline.stopping = true;
    }
    pipeline.changed.notify_all();
    for (std::thread& thread : threads) thread.join();
  }
};

// Calls the progress's show as DrawingProgress says, from the writing thread.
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

}  // namespace

int DrawingWorkers(int64_t bandCount) {
  const int64_t cores = std::thread::hardware_concurrency();
  if (bandCount < FewestThreadedBands || cores <= 1) return 0;
  return static_cast<int>(std::min<int64_t>(cores - 1, LargestDrawingWorkers));
}

void DrawBitmap(const DrawPlan& plan, File& bitmap, int64_t bandCellRows) {
  DrawBitmapWith(plan, bitmap, bandCellRows, DrawingWorkers(LayoutOf(plan, bandCellRows).count));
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
  const int64_t count = LayoutOf(plan, 0).count;
  DrawBitmapWith(plan, bitmap, 0, DrawingWorkers(count), &progress);
}

void DrawBitmapWith(const DrawPlan& plan, File& bitmap, int64_t bandCellRows, int workers,
                    const DrawingProgress* progress) {
  BandLayout layout = LayoutOf(plan, bandCellRows);
  if (layout.count == 0) return;
  workers = static_cast<int>(std::clamp<int64_t>(workers, 0, layout.count));
  // A band drawn on one core is written from another: one that still lies in
  // the caches shared between them is copied from there, a larger one from
  // memory.
  if (workers > 0 && bandCellRows <= 0) {
    layout = LayoutOf(plan, std::max<int64_t>(1, ThreadedBand / layout.cellRowBytes));
    workers = static_cast<int>(std::min<int64_t>(workers, layout.count));
  }
  // Not cleared: every byte of a band is set by its tiles, black where a
  // cell has none. One band for the calling thread alone; with workers, one
  // for each that draws, one being written and one drawn ahead.
  const int64_t slots = workers == 0 ? 1 : std::min<int64_t>(workers + 2, layout.count);
  const int64_t slotBytes = layout.bandCellRows * layout.cellRowBytes;
  const WorkMemory memory = AllocateWorkMemory(static_cast<size_t>(slots * slotBytes));
  // Looked at before the first write too: the header and palette, written
  // when the file was created, are lost to a cut made while the run planned.
  FailIfCutShort(bitmap, plan.geometry.length);

  Pipeline pipeline;
  pipeline.slots = slots;
  pipeline.drawnIn.assign(static_cast<size_t>(slots), -1);
  DrawingThreads drawing{pipeline, {}};
  for (int i = 0; i < workers; ++i) {
    try {
      drawing.threads.emplace_back(DrawingThread, std::cref(plan), std::cref(layout),
                                   std::ref(pipeline), memory.get(), slotBytes);
    } catch (const std::system_error&) {
      // A system without threads (the page's, unless it is isolated), or out
      // of them: those started draw every band, or this one does.
      break;
    }
  }
  ProgressShown shown{progress};
  if (drawing.threads.empty()) {
    for (int64_t k = 0; k < layout.count; ++k) {
      DrawBand(plan, BandAt(plan, layout, k, memory.get()));
      WriteBand(plan, layout, k, bitmap, memory.get());
      shown.Written(k + 1, layout.count);
    }
    return;
  }
  for (int64_t k = 0; k < layout.count; ++k) {
    const int64_t slot = k % slots;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.changed.wait(lock, [&] {
        return pipeline.drawnIn[static_cast<size_t>(slot)] == k || pipeline.failure;
      });
      if (pipeline.drawnIn[static_cast<size_t>(slot)] != k) std::rethrow_exception(pipeline.failure);
    }
    WriteBand(plan, layout, k, bitmap, memory.get() + slot * slotBytes);
    {
      const std::lock_guard<std::mutex> lock(pipeline.mutex);
      pipeline.drawnIn[static_cast<size_t>(slot)] = -1;
      pipeline.written = k + 1;
    }
    pipeline.changed.notify_all();
    shown.Written(k + 1, layout.count);
  }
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

}  // namespace lev2bmp
