/*
 * Turns monitor reports into window positions, display names and identify card windows for the
 * projector commands. A display is recognised by its geometry: same backs both index_of and the
 * matching of screen reports in names. The list from names lines up by position with the monitor
 * list, so an index from choose fits either, as to_display relies on. windowed works in physical
 * pixels while card divides by the scale factor, so their coordinates must not be mixed.
 */
#include "output/displays.hpp"

#include <algorithm>
#include <cmath>

namespace output::displays {

bool same(const Monitor& a, const Monitor& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::optional<std::size_t> index_of(const std::vector<Monitor>& list, const Monitor& m) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (same(list[i], m)) return i;
  return std::nullopt;
}

namespace {

// Where a span of `inner` starts when centred in `outer` at `origin`; an inner span larger than
// the outer one starts at the origin. Kept inside the 32-bit coordinate range.
std::int32_t centred(std::int32_t origin, std::uint32_t outer, std::uint32_t inner) {
  // Comparing first keeps the difference from going negative: origin 1920, outer 1920, inner 1280
  // gives 320, so the span starts at 2240.
  const std::int64_t offset = outer > inner ? (static_cast<std::int64_t>(outer) - inner) / 2 : 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(origin + offset, INT32_MIN, INT32_MAX));
}

}  // namespace

Placement windowed(const Monitor& d) {
  Placement p;
  // 2ull makes the product 64-bit, so a huge width cannot wrap; 1920 gives 1280, while 900 gives
  // 600 and is raised to 640.
  p.width = std::max<std::uint32_t>(static_cast<std::uint32_t>(2ull * d.width / 3), 640);
  p.height = std::max<std::uint32_t>(static_cast<std::uint32_t>(2ull * d.height / 3), 360);
  p.x = centred(d.x, d.width, p.width);
  p.y = centred(d.y, d.height, p.height);
  return p;
}

std::optional<std::size_t> choose(const std::vector<std::string>& names, std::uint64_t index,
                                  const std::optional<std::string>& name) {
  if (!name) {
    if (index < names.size()) return static_cast<std::size_t>(index);
    return std::nullopt;
  }
  // The index is tried before the search so that the second of two displays with one name can
  // still be chosen.
  if (index < names.size() && names[index] == *name) return static_cast<std::size_t>(index);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == *name) return i;
  return std::nullopt;
}

std::string readable_name(std::string_view manufacturer, std::string_view model) {
  if (!manufacturer.empty() && !model.empty()) return std::string(manufacturer) + " " + std::string(model);
  return std::string(model.empty() ? manufacturer : model);
}

std::vector<std::string> names(const std::vector<Monitor>& list, const std::vector<ScreenInfo>& screens) {
  std::vector<bool> taken(screens.size(), false);
  std::vector<std::string> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string name;
    for (std::size_t k = 0; k < screens.size(); ++k) {
      if (taken[k] || !same(screens[k].geometry, list[i])) continue;
      // Taken even when its texts are empty, so a later display with equal geometry moves on to
      // the next report.
      taken[k] = true;
      name = readable_name(screens[k].manufacturer, screens[k].model);
      break;
    }
    out.push_back(name.empty() ? "Display " + std::to_string(i + 1) : std::move(name));
  }
  return out;
}

std::string urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Unsigned, because a negative char would make the shift below index outside kHex; byte 0xC3
    // becomes %C3.
    const auto b = static_cast<unsigned char>(ch);
    const bool keep =
        (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0f];
    }
  }
  return out;
}

CardWindow card(std::uint64_t request, std::size_t index, const Monitor& d, const std::string& name) {
  CardWindow c;
  // identify_close finds cards by this prefix, and the request number keeps a new card's label
  // apart from those of earlier requests.
  c.label = std::string(kCardPrefix) + std::to_string(request) + "-" + std::to_string(index);
  c.page = "output.html?identify=" + std::to_string(index + 1) + "&name=" + urlencode(name);
  c.title = "Display";
  c.width = kCardWidth;
  c.height = kCardHeight;
  // A zero, negative or NaN scale counts as 1, which keeps the divisions below finite.
  const double s = d.scale > 0 ? d.scale : 1.0;
  // At x 1920, width 1920 and scale 1.5 this is 1280 + (1280 - 420) / 2 = 1710. Floor rounds
  // negative positions down too, where the cast alone would round them towards zero.
  c.x = static_cast<int>(std::floor(d.x / s + (d.width / s - kCardWidth) / 2));
  c.y = static_cast<int>(std::floor(d.y / s + (d.height / s - kCardHeight) / 2));
  return c;
}

Json record(std::size_t index, const std::string& name, const Monitor& d, bool primary, bool projector) {
  return app::commands::json_of(Display{index, name, d.width, d.height, primary, projector});
}

}  // namespace output::displays
