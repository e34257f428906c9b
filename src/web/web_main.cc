// The converter's entry for the browser: the functions the page's worker calls,
// bound to JavaScript. convert runs the command-line program on the given files
// and hands back what it printed, the bitmap it left and what it drew where.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <exception>
#include <new>

#include "base/run_failure.h"
#include "web/web_run.h"

namespace lev2bmp {
namespace {

using emscripten::val;

// A copy that outlives the module's memory, which may move when it grows.
template <typename Element>
val CopyToJs(const char* arrayType, const Element* elements, size_t n) {
  return val::global(arrayType).new_(emscripten::typed_memory_view(n, elements));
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
    inputs.push_back({file["name"].as<std::string>(), BytesFromJs(file["bytes"])});
  }
  return inputs;
}

// The map's planes, or null when the run ended before it had read them.
val LevelToJs(const WebRunRecord& record) {
  if (!record.levelRead) return val::null();
  val level = val::object();
  level.set("width", record.level.width);
  level.set("height", record.level.height);
  level.set("tiles", CopyToJs("Int16Array", record.tiles.data(), record.tiles.size()));
  level.set("sprites", CopyToJs("Int16Array", record.sprites.data(), record.sprites.size()));
  return level;
}

// Six numbers a stamp: code, sprite, x, y, width, height. One array rather
// than an object each, which would cost a call into JavaScript per field; the
// worker makes the objects. A picture is at most 32767 cells, 524272 pixels,
// a side, so every field fits.
val PlacedToJs(const std::vector<PlacedSprite>& placed) {
  std::vector<int32_t> fields;
  fields.reserve(6 * placed.size());
  for (const PlacedSprite& stamp : placed) {
    for (int64_t field : {int64_t{stamp.code}, int64_t{stamp.sprite}, stamp.x, stamp.y,
                          stamp.width, stamp.height}) {
      fields.push_back(static_cast<int32_t>(field));
    }
  }
  return CopyToJs("Int32Array", fields.data(), fields.size());
}

/// files: an array of {name, bytes: Uint8Array}. Returns {bitmapName, bitmap,
/// console, errors, exitStatus, level, tileLayer, placed} with the byte
/// fields as Uint8Arrays, null for what the run did not get to, and placed as
/// an Int32Array of six fields a stamp; or {failure: message} when the run
/// could not be set up.
val Convert(const std::string& commandLineText, const val& files) {
  val result = val::object();
  try {
    const WebRunResult run = RunInFolder(commandLineText, FilesFromJs(files));
    const WebRunRecord& record = run.record;
    result.set("bitmapName", run.bitmapWritten ? val(run.bitmapName) : val::null());
    result.set("bitmap",
               run.bitmapWritten ? BytesToJs(run.bitmap.data(), run.bitmap.size()) : val::null());
    result.set("console", BytesToJs(run.standardOutput.data(), run.standardOutput.size()));
    result.set("errors", BytesToJs(run.standardError.data(), run.standardError.size()));
    result.set("exitStatus", run.exitStatus);
    result.set("level", LevelToJs(record));
    result.set("tileLayer", record.tilePassEnded
                                ? BytesToJs(record.tileLayer.data(), record.tileLayer.size())
                                : val::null());
    result.set("placed", PlacedToJs(record.placed));
  } catch (...) {
    result.set("failure", CurrentRunEnding().message);
  }
  return result;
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
}
