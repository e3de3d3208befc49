/*
 * Holds the manifest built into the program against literal values: identity, windows, asset
 * folders, permissions and script policy. These tests get it through one helper that parses the
 * embedded JSON, so an intended change to the manifest has to be made here too. The last two tests
 * turn to the parser itself and hand it altered or broken texts, which must come back as errors.
 */
#include "app/manifest.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/paths.hpp"

namespace {

// A parse error is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller then goes on with an empty manifest and fails its own checks.
app::manifest::Manifest embedded() {
  auto m = app::manifest::parse(app::manifest::embedded_json());
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m.ok() ? *m : app::manifest::Manifest{};
}

TEST(Manifest, IdentityAndWindows) {
  const auto m = embedded();
  EXPECT_EQ(m.product_name, "Orvane");
  EXPECT_EQ(m.version, "0.3.1");
  EXPECT_EQ(m.package, "orvane");
  EXPECT_EQ(m.identifier, base::paths::kIdentifier);  // the data folder is named after it
  // The loop below indexes both windows, so a wrong count has to end the test here.
  ASSERT_EQ(m.windows.size(), 2u);
  const struct {
    const char *label, *page, *title;
    int w, h, min_w, min_h;
  } want[] = {
      {"console", "index.html", "Orvane \xC2\xB7 Console", 1280, 820, 900, 600},
      {"output", "output.html", "Orvane \xC2\xB7 Output", 1280, 720, 640, 360},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& w = m.windows[i];
    EXPECT_EQ(w.label, want[i].label);
    EXPECT_EQ(w.page, want[i].page);
    EXPECT_EQ(w.title, want[i].title);
    EXPECT_EQ(w.width, want[i].w);
    EXPECT_EQ(w.height, want[i].h);
    EXPECT_EQ(w.min_width, want[i].min_w);
    EXPECT_EQ(w.min_height, want[i].min_h);
  }
  EXPECT_EQ(m.asset_scope, (std::vector<std::string>{"$APPDATA/backgrounds/**", "$APPDATA/media/**"}));
  EXPECT_EQ(m.asset_roots, (std::vector<std::string>{"backgrounds", "media"}));
}

TEST(Manifest, Permissions) {
  const auto m = embedded();
  // Labels and commands match whole and by case: "outputs" is not "output", and "Event.listen" is
  // not "event.listen". Numbered labels such as "identify-1-0" are let in although no window of
  // that name is listed.
  const struct {
    const char *label, *cmd;
    bool allowed;
  } shell_cases[] = {
      {"console", "event.listen", true},
      {"console", "event.emit_to", true},
      {"output", "event.emit", true},
      {"console", "dialog.open", true},
      {"console", "dialog.save", true},
      {"console", "dialog.message", true},
      {"output", "window.inner_size", true},
      {"console", "window.available_monitors", true},
      {"identify-1-0", "event.listen", true},
      {"console", "window.close", false},
      {"console", "window.set_fullscreen", false},
      {"output", "window.set_size", false},
      {"console", "Event.listen", false},
      {"other", "event.listen", false},
      {"outputs", "event.listen", false},
  };
  for (const auto& c : shell_cases)
    EXPECT_EQ(m.allows_shell_command(c.label, c.cmd), c.allowed) << c.label << " " << c.cmd;
  for (const char* label : {"console", "output", "identify-3-1"}) EXPECT_TRUE(m.allows_app_commands(label)) << label;
  for (const char* label : {"", "consoles", "identify"}) EXPECT_FALSE(m.allows_app_commands(label)) << label;
}

TEST(Manifest, PolicyRunsOnlyOwnScripts) {
  const auto m = embedded();
  const std::string& csp = m.content_security_policy;
  // Cuts out the whole directive up to its semicolon, so that one source too many fails the
  // comparison. Were it the last directive, the missing semicolon would make the length run to the
  // end of the text.
  const auto script_src =
      csp.substr(csp.find("script-src"), csp.find(';', csp.find("script-src")) - csp.find("script-src"));
  EXPECT_EQ(script_src, "script-src 'self' 'wasm-unsafe-eval'");
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  // The opening quote matters: 'wasm-unsafe-eval' is allowed above and does not contain
  // 'unsafe-eval' with both its quotes.
  EXPECT_EQ(csp.find("'unsafe-eval'"), std::string::npos);
}

TEST(Manifest, AssetScopeIsWholeFoldersOfTheDataFolder) {
  Json j = Json::parse(app::manifest::embedded_json());
  for (const char* bad : {"$APPDATA/**", "$APPDATA/../**", "$APPDATA/media/sub/**", "/etc/**", "$APPDATA/media/*",
                          "$APPDATA/*/**", "$HOME/media/**"}) {
    // Only this key of a manifest that otherwise parses is replaced, so the refusal comes from the
    // scope.
    j["asset_scope"] = {bad};
    EXPECT_FALSE(app::manifest::parse(j.dump()).ok()) << bad;
  }
}

TEST(Manifest, RefusesBrokenManifests) {
  const char* bad[] = {
      "", "[]", R"({"product_name": "Orvane"})",
      R"({"product_name":"O","version":"1","package":"o","identifier":"i","windows":[{"label":"","page":"p","title":"t","width":1,"height":1,"min_width":0,"min_height":0}],"asset_scope":[],"security":{"content_security_policy":""},"grants":[]})"};
  for (const char* b : bad) EXPECT_FALSE(app::manifest::parse(b).ok()) << b;
}

}  // namespace
