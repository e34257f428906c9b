// The converter's entry for the browser: the functions the page's worker calls,
// bound to JavaScript. convert runs the command-line program on the given files
// and hands back what it printed and the bitmap it left.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <exception>
#include <new>

#include "platform/run_failure.h"
#include "platform/web/web_run.h"

namespace lev2bmp {
namespace {

using emscripten::val;

// A copy that outlives the module's memory, which may move when it grows.
val CopyToJs(const void* bytes, size_t n) {
  return val::global("Uint8Array")
      .new_(emscripten::typed_memory_view(n, static_cast<const uint8_t*>(bytes)));
}

std::vector<WebInputFile> FilesFromJs(const val& files) {
  std::vector<WebInputFile> inputs;
  const size_t count = files["length"].as<size_t>();
  inputs.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const val file = files[i];
    WebInputFile input;
    input.name = file["name"].as<std::string>();
    const val bytes = file["bytes"];
    input.bytes.resize(bytes["length"].as<size_t>());
    val(emscripten::typed_memory_view(input.bytes.size(), input.bytes.data()))
        .call<void>("set", bytes);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

/// files: an array of {name, bytes: Uint8Array}. Returns {bitmapName, bitmap,
/// console, errors, exitStatus} with the byte fields as Uint8Arrays and null
/// for no bitmap; or {failure: message} when the run could not be set up.
val Convert(const std::string& commandLineText, const val& files) {
  val result = val::object();
  try {
    const WebRunResult run = RunInFolder(commandLineText, FilesFromJs(files));
    result.set("bitmapName", run.bitmapWritten ? val(run.bitmapName) : val::null());
    result.set("bitmap",
               run.bitmapWritten ? CopyToJs(run.bitmap.data(), run.bitmap.size()) : val::null());
    result.set("console", CopyToJs(run.standardOutput.data(), run.standardOutput.size()));
    result.set("errors", CopyToJs(run.standardError.data(), run.standardError.size()));
    result.set("exitStatus", run.exitStatus);
  } catch (const RunError& error) {
    result.set("failure", error.message);
  } catch (const std::bad_alloc&) {
    result.set("failure", std::string("out of memory"));
  } catch (const std::exception& error) {
    result.set("failure", std::string(error.what()));
  }
  return result;
}

/// The graphics files' names the run looks for, as an array of strings.
val GraphicsFiles(const std::string& commandLineText) {
  val names = val::array();
  for (const std::string& name : GraphicsFilesFor(commandLineText)) names.call<void>("push", name);
  return names;
}

}  // namespace
}  // namespace lev2bmp

EMSCRIPTEN_BINDINGS(lev2bmp) {
  emscripten::function("convert", &lev2bmp::Convert);
  emscripten::function("graphicsFiles", &lev2bmp::GraphicsFiles);
}
