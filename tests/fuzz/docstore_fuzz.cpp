// Fuzzes the document store's reader: arbitrary bytes as a document, loaded as each shape. It
// never throws; a document that does not read is set aside whole (its bytes are in the ".bad"
// file, its own name is free) and the default comes back; one that reads is left as it was and
// can be saved again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/docstore.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;
using fuzzscratch::fail;
namespace ds = base::docstore;

namespace {

fs::path g_dir;

void put(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write the input");
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzzscratch::make("docstore");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path file = g_dir / "doc.json";
  const Json fallback = {{"default", true}};
  for (ds::Shape shape : {ds::Shape::any, ds::Shape::object, ds::Shape::array}) {
    put(file, bytes);
    const fs::path aside = ds::aside_name(file);
    try {
      auto loaded = ds::load_json(file, shape, fallback, {"The fuzzed document", "it starts afresh"});
      if (loaded.missing) fail("a document that is there read as missing");
      std::error_code ec;
      if (loaded.notice) {
        if (loaded.value != fallback) fail("a document that did not read did not give the default");
        if (fs::exists(fs::symlink_status(file, ec))) fail("a document that did not read is still in place");
        if (!fs::exists(aside)) fail("a document that did not read was not set aside under its .bad name");
        if (slurp(aside) != bytes) fail("the set-aside file does not hold the document's bytes");
        fs::remove(aside, ec);
      } else {
        if (fs::exists(fs::symlink_status(aside, ec))) fail("a document that read was set aside");
        if (slurp(file) != bytes) fail("a document that read was changed");
        if (shape == ds::Shape::object && !loaded.value.is_object()) fail("object shape read a non-object");
        if (shape == ds::Shape::array && !loaded.value.is_array()) fail("array shape read a non-array");
        // What was read can be written back: the store saves documents it loaded.
        (void)loaded.value.dump(-1, ' ', false, Json::error_handler_t::strict);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "load threw: %s\n", e.what());
      std::abort();
    }
  }
  return 0;
}
