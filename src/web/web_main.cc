// The converter's entry for the browser: the functions the page's worker calls,
// bound to JavaScript. convert runs the command-line program on the given files
// and hands back what it printed and its plan, read for the viewer; the bitmap
// is drawn from the plan, band by band, when it is asked for, and two plans
// are compared cell by cell as lev2bmp-diff compares them.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>

#include "base/run_failure.h"
#include "bitmap/band_drawing.h"
#include "bitmap/bitmap_file.h"
#include "bitmap/draw_plan.h"
#include "diff/difference_list.h"
#include "diff/level_diff.h"
#include "web/web_run.h"

namespace lev2bmp {
namespace {

using emscripten::val;

// A copy that outlives the module's memory, which may move when it grows.
template <typename Element>
val CopyToJs(const char* arrayType, const Element* elements, size_t n) {
  return val::global(arrayType).new_(emscripten::typed_memory_view(n, elements));
}

// The large arrays of a run's result stay in the module's memory until the
// worker has copied them out, all into one buffer that its helper thread has
// made ready while the run went (fresh memory costs more to touch the first
// time than to copy into). What holds them, by the number the result gives.
struct HeldOutputs {
  std::shared_ptr<const DrawPlan> plan;
  std::string standardOutput;
  std::string standardError;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<std::vector<int16_t>> words;
  /// The index in bytes of the tile layer whose copy is the bitmap once the
  /// sprites are stamped on it (StampSprites), or -1.
  int64_t layerToStamp = -1;
};
std::map<int32_t, HeldOutputs> heldOutputs;
int32_t nextHeld = 1;

// Where n elements of arrayType lie in the module's memory, for the worker
// to copy out: {at, length, type}.
val Held(const void* elements, size_t n, const char* arrayType) {
  val place = val::object();
  place.set("at", static_cast<double>(reinterpret_cast<uintptr_t>(elements)));
  place.set("length", static_cast<double>(n));
  place.set("type", val(arrayType));
  return place;
}

val HeldBytes(HeldOutputs& held, std::vector<uint8_t> bytes) {
  const std::vector<uint8_t>& kept = held.bytes.emplace_back(std::move(bytes));
  return Held(kept.data(), kept.size(), "Uint8Array");
}

val BytesToJs(const void* bytes, size_t n) {
  return CopyToJs("Uint8Array", static_cast<const uint8_t*>(bytes), n);
}

std::vector<uint8_t> BytesFromJs(const val& bytes) {
  std::vector<uint8_t> copy(bytes["length"].as<size_t>());
  val(emscripten::typed_memory_view(copy.size(), copy.data())).call<void>("set", bytes);
  return copy;
}

std::vector<WebInputFile> FilesFromJs(const val& files) {
  std::vector<WebInputFile> inputs;
  const size_t count = files["length"].as<size_t>();
  inputs.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const val file = files[i];
    inputs.push_back({file["name"].as<std::string>(), file["bytes"]});
  }
  return inputs;
}

// The plans of the runs the page still shows, by number: the viewer reads
// them, and the bitmap is drawn from them when it is asked for.
std::map<int32_t, std::shared_ptr<const DrawPlan>> plans;
int32_t nextPlan = 1;

// A bitmap this long or shorter comes with the result as bytes, with its
// tile layer; a longer one is drawn only when it is asked for.
constexpr int64_t LongestBitmapGiven = int64_t{64} * 1024 * 1024;

// Plane 0 or 1 as ReadMapRow reads it: straight from the work file's bytes
// where the plane lies whole inside them, row by row otherwise.
val PlaneToJs(const DrawPlan& plan, int plane, HeldOutputs& held) {
  const LevelHeader& level = plan.level;
  const int64_t cells = int64_t{level.width} * level.height;
  const int64_t offset = MapDataOffset + (plane == 0 ? 0 : int64_t{level.mapPlaneSize});
  if (offset % 2 == 0 && cells * 2 <= plan.work.size - offset &&
      reinterpret_cast<uintptr_t>(plan.work.data) % 2 == 0) {
    return Held(plan.work.data + offset, static_cast<size_t>(cells), "Int16Array");
  }
  std::vector<int16_t>& values = held.words.emplace_back();
  values.reserve(static_cast<size_t>(cells));
  MapRow row = MakeMapRow(level);
  for (int32_t r = 0; r < level.height; ++r) {
    ReadMapRow(plan.work, level, plane, r, row);
    for (int32_t c = 0; c < level.width; ++c)
      values.push_back(static_cast<int16_t>(CellAt(row, c)));
  }
  return Held(values.data(), values.size(), "Int16Array");
}

// The map: its size, whether plane 1 starts inside plane 0, and both planes.
val LevelToJs(const DrawPlan& plan, HeldOutputs& held) {
  const LevelHeader& level = plan.level;
  val out = val::object();
  out.set("width", level.width);
  out.set("height", level.height);
  out.set("planesOverlap", int64_t{level.mapPlaneSize} < 2 * int64_t{level.width} * level.height);
  out.set("tiles", PlaneToJs(plan, 0, held));
  out.set("sprites", PlaneToJs(plan, 1, held));
  return out;
}

// What the viewer draws a cell from: for each tile number the slot of its
// decoded tile in tiles (below 0: the cell stays black), and the sprite turns
// in drawing order, seven numbers a turn (code, sprite number, w, h, the last
// cell stamped or -1, the offset of its bytes in keep and ink, the rule: 0
// list, 1 marker), with the bytes every stamp merges as (pixel & keep) | ink,
// the bitmap's palette (blue, green, red, 0 an entry), and whether the tile
// pass went through every tile number.
// A turn stamps the cells holding its code in map order up to its last cell.
val ViewToJs(const DrawPlan& plan) {
  std::vector<int32_t> slots(plan.tileSlot.size(), -1);
  for (size_t t = 0; t < slots.size(); ++t) {
    if (static_cast<int64_t>(t) < plan.tileNumbersDone) slots[t] = plan.tileSlot[t];
  }
  int32_t slotCount = 0;
  for (int32_t slot : slots) slotCount = std::max(slotCount, slot + 1);
  std::vector<int32_t> turns;
  std::vector<uint8_t> keep;
  std::vector<uint8_t> ink;
  for (const SpriteTurn& turn : plan.spriteTurns) {
    const std::span<const int32_t> cells =
        CellsHolding(plan.spriteCells, turn.code).first(turn.stamped);
    const int32_t last = turn.sprite.Empty() || cells.empty() ? -1 : cells.back();
    turns.insert(turns.end(),
                 {turn.code, turn.spriteNumber, turn.sprite.w, turn.sprite.h, last,
                  static_cast<int32_t>(keep.size()), turn.rule == MergeRule::Marker ? 1 : 0});
    keep.insert(keep.end(), turn.sprite.keep.begin(), turn.sprite.keep.end());
    ink.insert(ink.end(), turn.sprite.ink.begin(), turn.sprite.ink.end());
  }
  val out = val::object();
  out.set("tilePassEnded", plan.tilePassEnded);
  out.set("tileSlot", CopyToJs("Int32Array", slots.data(), slots.size()));
  out.set("tiles",
          Held(plan.tiles.get(), static_cast<size_t>(slotCount) * sizeof(TileBlock), "Uint8Array"));
  out.set("turns", CopyToJs("Int32Array", turns.data(), turns.size()));
  out.set("keep", BytesToJs(keep.data(), keep.size()));
  out.set("ink", BytesToJs(ink.data(), ink.size()));
  const Palette palette = BuildPalette();
  out.set("palette", BytesToJs(palette.data(), palette.size()));
  return out;
}

// Six numbers a stamp: code, sprite, x, y, width, height. One array rather
// than an object each, which would cost a call into JavaScript per field; the
// worker makes the objects. A picture is at most 32767 cells, 524272 pixels,
// a side, so every field fits.
val PlacedToJs(const std::vector<PlacedSprite>& placed) {
  std::vector<int32_t> fields;
  fields.reserve(6 * placed.size());
  for (const PlacedSprite& stamp : placed) {
    for (int64_t field : {int64_t{stamp.code}, int64_t{stamp.sprite}, stamp.x, stamp.y, stamp.width,
                          stamp.height}) {
      fields.push_back(static_cast<int32_t>(field));
    }
  }
  return CopyToJs("Int32Array", fields.data(), fields.size());
}

// The bitmap's header and palette, as the command line writes them.
std::vector<uint8_t> HeaderBytes(const BitmapGeometry& geometry) {
  const auto start = BitmapStart(geometry, BuildPalette());
  return std::vector<uint8_t>(start.begin(), start.end());
}

// The whole bitmap file drawn from the plan, for a short one.
std::vector<uint8_t> WholeBitmap(const DrawPlan& plan) {
  std::vector<uint8_t> bytes = HeaderBytes(plan.geometry);
  bytes.resize(static_cast<size_t>(plan.geometry.length), 0);
  DrawCellRows(plan, 0, plan.level.height, bytes.data() + PixelDataOffset);
  return bytes;
}

// Sets the result's bitmap (when the run would have left one) and tile layer
// (when the tile pass ended) for a short bitmap. Where both are given, the
// tiles are drawn once and held once: the bitmap is the tile layer with the
// sprites stamped on it, since the whole picture is one band and its header
// is the layer's. Both name the same bytes; the worker copies the layer out,
// has StampSprites stamp them, and copies the bitmap out.
void SetShortBitmap(const DrawPlan& plan, bool bitmapWritten, HeldOutputs& held, val& result) {
  if (!plan.tilePassEnded) {
    if (bitmapWritten) result.set("bitmap", HeldBytes(held, WholeBitmap(plan)));
    return;
  }
  const val layer = HeldBytes(held, TileLayerBytes(plan, BuildPalette()));
  result.set("tileLayer", layer);
  if (!bitmapWritten) return;
  held.layerToStamp = static_cast<int64_t>(held.bytes.size()) - 1;
  result.set("bitmap", layer);
  result.set("stampSprites", true);
}

/// files: an array of {name, bytes: Uint8Array}. Returns {bitmapName, plan,
/// bitmapLength, console, errors, exitStatus, level, view, bitmap,
/// tileLayer, placed, held}: null for what the run did not get to; plan the
/// number that cellRows and release take; bitmap, tileLayer and placed (six
/// fields a stamp) only for a bitmap of at most 64 MiB, null above. The
/// console, errors, bitmap, tileLayer and the planes and tiles of level and
/// view are {at, length, type}: where the array of that type lies in the
/// module's memory, there until dropHeld(held). Or {failure: message} when
/// the run could not be set up.
val Convert(const std::string& commandLineText, const val& files) {
  val result = val::object();
  const int32_t heldId = nextHeld++;
  try {
    WebRunResult run = RunInFolder(commandLineText, FilesFromJs(files));
    const std::shared_ptr<const DrawPlan>& plan = run.plan;
    HeldOutputs& held = heldOutputs[heldId];
    held.plan = plan;
    held.standardOutput = std::move(run.standardOutput);
    held.standardError = std::move(run.standardError);
    result.set("held", heldId);
    result.set("bitmapName", run.bitmapWritten ? val(run.bitmapName) : val::null());
    result.set("console",
               Held(held.standardOutput.data(), held.standardOutput.size(), "Uint8Array"));
    result.set("errors", Held(held.standardError.data(), held.standardError.size(), "Uint8Array"));
    result.set("exitStatus", run.exitStatus);
    result.set("level", val::null());
    result.set("view", val::null());
    result.set("plan", val::null());
    result.set("bitmapLength", val::null());
    result.set("bitmap", val::null());
    result.set("tileLayer", val::null());
    result.set("placed", val::null());
    if (plan != nullptr) {
      const int32_t id = nextPlan++;
      plans[id] = plan;
      result.set("plan", id);
      result.set("bitmapLength", static_cast<double>(plan->geometry.length));
      result.set("level", LevelToJs(*plan, held));
      result.set("view", ViewToJs(*plan));
      if (plan->geometry.length <= LongestBitmapGiven) {
        SetShortBitmap(*plan, run.bitmapWritten, held, result);
        result.set("placed", PlacedToJs(PlacedSprites(*plan)));
      }
    }
  } catch (...) {
    heldOutputs.erase(heldId);
    result.set("failure", CurrentRunEnding().message);
  }
  return result;
}

const DrawPlan& PlanNumbered(int32_t id) {
  const auto found = plans.find(id);
  if (found == plans.end()) throw std::runtime_error("no such plan: it has been released");
  return *found->second;
}

/// The bitmap's first 118 bytes (header and palette) for plan id.
val BitmapHeader(int32_t id) {
  const std::vector<uint8_t> bytes = HeaderBytes(PlanNumbered(id).geometry);
  return BytesToJs(bytes.data(), bytes.size());
}

/// The bytes of cell rows first to end - 1 of plan id's bitmap, in file order
/// (the bottom pixel row first), as the command line writes them.
val CellRows(int32_t id, int32_t first, int32_t end) {
  const DrawPlan& plan = PlanNumbered(id);
  first = std::max(0, first);
  end = std::min(plan.level.height, end);
  if (end <= first) return BytesToJs(nullptr, 0);
  const WorkMemory bytes =
      AllocateWorkMemory(static_cast<size_t>(int64_t{end - first} * 16 * plan.geometry.rowBytes));
  DrawCellRows(plan, first, end, bytes.get());
  return BytesToJs(bytes.get(),
                   static_cast<size_t>(int64_t{end - first} * 16 * plan.geometry.rowBytes));
}

// Four numbers a rectangle: x, y, width, height.
val AreasToJs(const std::vector<int32_t>& fields) {
  return CopyToJs("Int32Array", fields.data(), fields.size());
}

/// Compares plan oldId with plan newId. Returns {width, height, changes,
/// size, onlyOld, onlyNew, text}: width and height those of the cells both
/// levels have; changes five numbers a change in map order (x, y, the kind: 0
/// tile, 1 code, 2 pixels, then the old and the new number, 0 for pixels);
/// size null when the sizes are equal, else [old width, old height, new
/// width, new height]; onlyOld and onlyNew four numbers a rectangle (x, y,
/// width, height); text the list as lev2bmp-diff prints it. Or {failure:
/// message} for a plan that has been released.
val Compare(int32_t oldId, int32_t newId) {
  val result = val::object();
  const auto oldFound = plans.find(oldId);
  const auto newFound = plans.find(newId);
  if (oldFound == plans.end() || newFound == plans.end()) {
    result.set("failure", std::string("lev2bmp.compare: the ") +
                              (oldFound == plans.end() ? "old" : "new") +
                              " result has been released");
    return result;
  }
  const DrawPlan& oldPlan = *oldFound->second;
  const DrawPlan& newPlan = *newFound->second;
  std::string text;
  std::vector<int32_t> changes;
  std::vector<int32_t> onlyOld;
  std::vector<int32_t> onlyNew;
  ListDifferences(oldPlan, newPlan, [&](const DifferenceLine& line) {
    text += line.text;
    const CellArea& area = line.area;
    const CellChange& change = line.change;
    switch (line.kind) {
      case DifferenceKind::Size:
        break;
      case DifferenceKind::OnlyOld:
        onlyOld.insert(onlyOld.end(), {area.x, area.y, area.width, area.height});
        break;
      case DifferenceKind::OnlyNew:
        onlyNew.insert(onlyNew.end(), {area.x, area.y, area.width, area.height});
        break;
      case DifferenceKind::Cell:
        changes.insert(changes.end(), {change.x, change.y,
                                       change.kind == ChangeKind::Tile   ? 0
                                       : change.kind == ChangeKind::Code ? 1
                                                                         : 2,
                                       change.oldValue, change.newValue});
        break;
    }
  });
  const LevelHeader& oldLevel = oldPlan.level;
  const LevelHeader& newLevel = newPlan.level;
  result.set("width", std::min(oldLevel.width, newLevel.width));
  result.set("height", std::min(oldLevel.height, newLevel.height));
  result.set("changes", CopyToJs("Int32Array", changes.data(), changes.size()));
  if (oldLevel.width == newLevel.width && oldLevel.height == newLevel.height) {
    result.set("size", val::null());
  } else {
    const std::vector<int32_t> sizes = {oldLevel.width, oldLevel.height, newLevel.width,
                                        newLevel.height};
    result.set("size", AreasToJs(sizes));
  }
  result.set("onlyOld", AreasToJs(onlyOld));
  result.set("onlyNew", AreasToJs(onlyNew));
  result.set("text", BytesToJs(text.data(), text.size()));
  return result;
}

/// Forgets plan id, giving back its memory; an unknown one is no fault.
void Release(int32_t id) { plans.erase(id); }

/// Gives back the memory of the arrays that Convert's result numbered id
/// left in the module's memory; an unknown id is no fault.
void DropHeld(int32_t id) { heldOutputs.erase(id); }

/// Stamps the sprites of the result numbered id on its held tile layer,
/// which makes it the bitmap (once: a second call, or an unknown id, does
/// nothing).
void StampSprites(int32_t id) {
  const auto found = heldOutputs.find(id);
  if (found == heldOutputs.end() || found->second.layerToStamp < 0) return;
  HeldOutputs& held = found->second;
  std::vector<uint8_t>& bytes = held.bytes[static_cast<size_t>(held.layerToStamp)];
  held.layerToStamp = -1;
  const BitmapGeometry& geometry = held.plan->geometry;
  if (geometry.heightPx > 0 && geometry.rowBytes > 0) {
    DrawSprites(*held.plan,
                Band{0, geometry.heightPx, geometry.rowBytes, bytes.data() + PixelDataOffset});
  }
}

/// The graphics files' names the run looks for, as an array of strings.
val GraphicsFiles(const std::string& commandLineText) {
  val names = val::array();
  for (const std::string& name : GraphicsFilesFor(commandLineText)) names.call<void>("push", name);
  return names;
}

/// The last tile number of a graphics header given as a Uint8Array.
double TileCount(const val& headerFile) {
  return static_cast<double>(TileCountOf(BytesFromJs(headerFile)));
}

}  // namespace
}  // namespace lev2bmp

EMSCRIPTEN_BINDINGS(lev2bmp) {
  emscripten::function("convert", &lev2bmp::Convert);
  emscripten::function("graphicsFiles", &lev2bmp::GraphicsFiles);
  emscripten::function("tileCount", &lev2bmp::TileCount);
  emscripten::function("bitmapHeader", &lev2bmp::BitmapHeader);
  emscripten::function("cellRows", &lev2bmp::CellRows);
  emscripten::function("release", &lev2bmp::Release);
  emscripten::function("dropHeld", &lev2bmp::DropHeld);
  emscripten::function("stampSprites", &lev2bmp::StampSprites);
  emscripten::function("compare", &lev2bmp::Compare);
}
