// Translation files that do not read at start: left out, kept aside and named in the log.
#include <gtest/gtest.h>

#include <fstream>
#include <quelt/engine.hpp>
#include <string>

#include "scripture/scripture.hpp"
#include "support/log_fixture.hpp"

namespace fs = std::filesystem;
using testing_support::slurp;

namespace {

// The fixture lends the test tmp for the translations folder and file() for the log.
struct TranslationStart : testing_support::LogFixture {};

// The engine is loaded twice with scripture::skipped_translation as its callback. The first start
// has to move each damaged file to a new name with its bytes unchanged and log one line for it;
// the second has nothing left to report.
TEST_F(TranslationStart, ADamagedFileIsLoggedAndKeptAside) {
  const fs::path dir = tmp.path() / "translations";
  fs::create_directories(dir / "folder.json");  // not a file: passed over quietly
  struct Case {
    const char* name;
    std::string text;
    // The reason the log gives in brackets. In latin1.json the lone byte \xe9 breaks UTF-8
    // although the JSON around it is complete, so its reason differs from the other two.
    const char* why;
  } cases[] = {{"cut.json", R"({"id":"cut","name":"Cut","books":[)", "not a translation file"},
               {"latin1.json", "{\"id\":\"l\",\"name\":\"Caf\xe9\"}", "not UTF-8 text"},
               {"empty.json", "", "not a translation file"}};
  for (const auto& c : cases) std::ofstream(dir / c.name, std::ios::binary) << c.text;
  // The name cut.json.bad is taken beforehand, so the damaged file has to become cut.json.bad.2.
  std::ofstream(dir / "cut.json.bad") << "an earlier one";

  auto engine = quelt::Engine::load_from({}, dir, scripture::skipped_translation);
  EXPECT_TRUE(engine->translation_meta().empty());

  const std::string log = slurp(file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fs::exists(dir / c.name));
    const std::string aside = std::string(c.name) + (std::string(c.name) == "cut.json" ? ".bad.2" : ".bad");
    EXPECT_EQ(slurp(dir / aside), c.text);
    const std::string line = std::string("WARN  The translation file ") + c.name + " could not be read (" + c.why +
                             "); it was kept as " + aside + " and the translation is left out.";
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  EXPECT_EQ(slurp(dir / "cut.json.bad"), "an earlier one");
  EXPECT_TRUE(fs::is_directory(dir / "folder.json"));
  EXPECT_EQ(log.find("folder.json"), std::string::npos) << log;

  // The next start reads none of them again.
  auto again = quelt::Engine::load_from({}, dir, scripture::skipped_translation);
  // An unchanged log shows that the files set aside are not tried as translations.
  EXPECT_EQ(slurp(file()), log);
}

}  // namespace
