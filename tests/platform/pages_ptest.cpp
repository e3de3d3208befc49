// The pages as built into the program: the files the shell must serve, their references to each
// other, and the script policy each page carries.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/manifest.hpp"
#include "app/pages.hpp"

namespace {

// Besides the stored names, the short addresses must work: "/" and "/index" both lead to
// index.html, and "/output" to output.html.
TEST(EmbeddedPages, HoldTheServedFiles) {
  app::pages::AssetTable t(app::pages::embedded());
  for (const char* p : {"index.html", "output.html", "logo.svg"}) EXPECT_NE(t.find(p), nullptr) << p;
  EXPECT_EQ(t.resolve("/")->path, "index.html");
  EXPECT_EQ(t.resolve("/index")->path, "index.html");
  EXPECT_EQ(t.resolve("/output")->path, "output.html");
}

TEST(EmbeddedPages, EveryReferenceOfAPageIsStored) {
  app::pages::AssetTable t(app::pages::embedded());
  // Catches double-quoted src and href values that start at the root and captures them without the
  // slash, as the table names its files: "/logo.svg" gives "logo.svg".
  const std::regex ref(R"re((?:src|href)="/([^"]+)")re");
  for (const char* page : {"index.html", "output.html"}) {
    auto html = app::pages::decompress(*t.find(page));
    ASSERT_TRUE(html.ok());
    std::set<std::string> refs;
    for (auto it = std::sregex_iterator(html->begin(), html->end(), ref); it != std::sregex_iterator(); ++it)
      refs.insert((*it)[1]);
    EXPECT_TRUE(refs.contains("logo.svg")) << page;
    // Without a minimum, a pattern that matched nothing would let the loop below pass without
    // checking anything. The set counts a repeated reference once.
    EXPECT_GE(refs.size(), 3u) << *html;
    for (const auto& r : refs) EXPECT_NE(t.find(r), nullptr) << page << " refers to " << r;
  }
}

TEST(EmbeddedPages, CarryThePolicyBeforeAnyScript) {
  app::pages::AssetTable t(app::pages::embedded());
  auto m = app::manifest::parse(app::manifest::embedded_json());
  ASSERT_TRUE(m.ok());
  for (const char* page : {"index.html", "output.html"}) {
    auto html = app::pages::decompress(*t.find(page));
    ASSERT_TRUE(html.ok());
    // A policy given in a meta element does not apply to content before it, so its position
    // matters, not just its presence.
    const auto meta = html->find("Content-Security-Policy");
    ASSERT_NE(meta, std::string::npos) << page;
    EXPECT_LT(meta, html->find("<script")) << page;
    EXPECT_EQ(html->find("<script>"), std::string::npos) << page << " has an inline script";
  }
}

}  // namespace
