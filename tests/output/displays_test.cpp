#include "output/displays.hpp"

#include <gtest/gtest.h>

namespace {

using output::Monitor;
using output::ScreenInfo;
namespace displays = output::displays;

TEST(Windowed, TwoThirdsOfTheDisplayAtLeast640By360Centred) {
  const struct {
    Monitor display;
    displays::Placement want;
  } cases[] = {
      {{0, 0, 1920, 1080}, {320, 180, 1280, 720}},
      {{0, 0, 800, 600}, {80, 100, 640, 400}},  // 533 wide raised to 640
      {{0, 0, 600, 400}, {0, 20, 640, 360}},    // wider than the display: its left edge
      {{0, 0, 640, 360}, {0, 0, 640, 360}},     // both minimums at once
      {{1920, 0, 1280, 720}, {2133, 120, 853, 480}},
      {{-1280, 0, 1280, 1024}, {-1067, 171, 853, 682}},  // left of the main display keeps its offset
      {{0, -1080, 1920, 1080}, {320, -900, 1280, 720}},
      {{100, 50, 3840, 2160}, {740, 410, 2560, 1440}},
  };
  for (const auto& c : cases) {
    const auto got = displays::windowed(c.display);
    EXPECT_EQ(got, c.want) << c.display.x << "," << c.display.y << " " << c.display.width << "x" << c.display.height
                           << " gave " << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
}

TEST(Windowed, StaysInsideTheCoordinateRange) {
  const auto got = displays::windowed({INT32_MAX - 10, 0, 4000000000u, 100});
  EXPECT_EQ(got.x, INT32_MAX);
  EXPECT_EQ(got.width, 2666666666u);
}

TEST(Choose, ByIndexAndByName) {
  const std::vector<std::string> names = {"DUMMY0", "DUMMY1", "Acme X1", "DUMMY1"};
  const struct {
    std::uint64_t index;
    std::optional<std::string> name;
    std::optional<std::size_t> want;
  } cases[] = {
      {1, std::nullopt, 1},
      {4, std::nullopt, std::nullopt},  // past the end
      {99, "Acme X1", 2},               // stale index, a name another display has
      {0, "Acme X1", 2},                // the index names another display
      {1, "Nobody", std::nullopt},      // a valid index does not save an unknown name
      {3, "DUMMY1", 3},                 // the index when it has that name ...
      {2, "DUMMY1", 1},                 // ... else the first of that name
      {std::uint64_t(-1), "DUMMY0", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(displays::choose(names, c.index, c.name), c.want) << c.index << " " << c.name.value_or("(none)");
  EXPECT_EQ(displays::choose({}, 0, std::nullopt), std::nullopt);
}

TEST(Names, FromManufacturerAndModelElseDisplayN) {
  const Monitor a{0, 0, 1920, 1080}, b{1920, 0, 1280, 720}, c{3200, 0, 1024, 768}, d{4224, 0, 800, 600};
  const std::vector<ScreenInfo> screens = {
      {d, "", ""},                             // nothing readable
      {b, "", "DUMMY1"},                       // model alone
      {a, "Acme", "View 27"},                  // both
      {{9999, 0, 10, 10}, "Gone", "Display"},  // a screen not in the list
  };
  EXPECT_EQ(displays::names({a, b, c, d}, screens),
            (std::vector<std::string>{"Acme View 27", "DUMMY1", "Display 3", "Display 4"}));
  EXPECT_EQ(displays::names({a, b}, {}), (std::vector<std::string>{"Display 1", "Display 2"}));
  EXPECT_EQ(displays::readable_name("Acme", ""), "Acme");
  EXPECT_EQ(displays::readable_name("", ""), "");
}

TEST(Names, TwoReportsForOneDisplayGoInOrder) {
  // Mirrored outputs: one place, two screens; each display takes the next report not taken.
  const Monitor m{0, 0, 1920, 1080};
  const std::vector<ScreenInfo> screens = {{m, "Acme", "A"}, {m, "Acme", "B"}};
  EXPECT_EQ(displays::names({m, m, m}, screens), (std::vector<std::string>{"Acme A", "Acme B", "Display 3"}));
}

TEST(Names, ScaleDoesNotMakeAnotherDisplay) {
  EXPECT_TRUE(displays::same({0, 0, 100, 100, 1.0}, {0, 0, 100, 100, 2.0}));
  EXPECT_FALSE(displays::same({0, 0, 100, 100}, {1, 0, 100, 100}));
  EXPECT_EQ(displays::index_of({{0, 0, 5, 5}, {5, 0, 5, 5}}, {5, 0, 5, 5}), 1u);
  EXPECT_EQ(displays::index_of({{0, 0, 5, 5}}, {5, 0, 5, 5}), std::nullopt);
}

TEST(Urlencode, KeepsUnreservedBytesAndEncodesTheRest) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"Display 1", "Display%201"},
      {"\xC3\x89", "%C3%89"},  // É, two UTF-8 bytes
      {"a-b.c_d", "a-b.c_d"},
      {"a/b&c=d?e#f+g~h", "a%2Fb%26c%3Dd%3Fe%23f%2Bg%7Eh"},
      {"\x7f\xff", "%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(displays::urlencode(c.in), c.out) << c.in;
}

TEST(Card, LabelPageAndCentredPosition) {
  auto c = displays::card(3, 1, {1920, 0, 1280, 720}, "Acme É");
  EXPECT_EQ(c.label, "identify-3-1");
  EXPECT_EQ(c.page, "output.html?identify=2&name=Acme%20%C3%89");
  EXPECT_EQ(c.title, "Display");
  EXPECT_EQ(std::pair(c.width, c.height), std::pair(420, 300));
  EXPECT_EQ(std::pair(c.x, c.y), std::pair(2350, 210));
  // Twice as many pixels per point: the card is placed in points.
  auto hi = displays::card(1, 0, {0, 0, 3840, 2160, 2.0}, "");
  EXPECT_EQ(std::pair(hi.x, hi.y), std::pair(750, 390));
  EXPECT_EQ(hi.page, "output.html?identify=1&name=");
  auto left = displays::card(1, 0, {-1280, 0, 1280, 1024}, "x");
  EXPECT_EQ(std::pair(left.x, left.y), std::pair(-850, 362));
}

TEST(Record, KeysInOrder) {
  const Json r = displays::record(1, "DUMMY1", {1920, 0, 1280, 720}, false, true);
  EXPECT_EQ(r.dump(), R"({"index":1,"name":"DUMMY1","width":1280,"height":720,"primary":false,"projector":true})");
}

}  // namespace
