// The web views' acceleration as chosen from the machine's GL renderer and the troubleshooting
// setting: off over a software renderer or without GL, on over a GPU, forced either way.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/acceleration.hpp"

namespace {

using platform::Acceleration;

struct Case {
  const char* setting;
  std::optional<std::string> renderer;
  Acceleration want;
};

TEST(Acceleration, FollowsTheRendererUnlessTheSettingForcesIt) {
  const std::string llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
  // A GPU driver built on LLVM names it too: only the CPU drivers' own names count.
  const std::string radeon = "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)";
  const std::string intel = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
  const Case cases[] = {
      {"", llvmpipe, Acceleration::Never},
      {"", "softpipe", Acceleration::Never},
      {"", "Software Rasterizer", Acceleration::Never},
      {"", "SwiftShader Device (Subzero)", Acceleration::Never},
      {"", std::nullopt, Acceleration::Never},
      {"", "", Acceleration::Never},
      {"", radeon, Acceleration::Always},
      {"", intel, Acceleration::Always},
      {"", "NVIDIA GeForce GTX 1060/PCIe/SSE2", Acceleration::Always},
      {"auto", llvmpipe, Acceleration::Never},
      {"Auto", intel, Acceleration::Always},
      {"never", intel, Acceleration::Never},
      {"always", llvmpipe, Acceleration::Always},
      {"ALWAYS", std::nullopt, Acceleration::Always},
      {"sometimes", intel, Acceleration::Always},
      {"sometimes", llvmpipe, Acceleration::Never},
  };
  for (const auto& c : cases) {
    const auto got = platform::choose_acceleration(c.setting, c.renderer);
    EXPECT_EQ(got.policy, c.want) << "setting '" << c.setting << "', renderer " << c.renderer.value_or("(none)");
    EXPECT_FALSE(got.why.empty());
  }
}

TEST(Acceleration, TheLogLineSaysWhy) {
  EXPECT_EQ(platform::choose_acceleration("", "llvmpipe (LLVM 15.0.6, 256 bits)").why,
            "software GL renderer llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_EQ(platform::choose_acceleration("", std::nullopt).why, "no GL display");
  EXPECT_EQ(platform::choose_acceleration("never", "NVIDIA GeForce GTX 1060/PCIe/SSE2").why, "ORVANE_GL_POLICY=never");
  // A mistyped setting is named, so that whoever set it sees it did nothing.
  EXPECT_NE(platform::choose_acceleration("nevr", "softpipe").why.find("ORVANE_GL_POLICY=nevr is not"),
            std::string::npos);
}

TEST(Acceleration, OnlyNeverAndAlwaysForceTheChoice) {
  EXPECT_EQ(platform::forced_acceleration("never"), Acceleration::Never);
  EXPECT_EQ(platform::forced_acceleration("Always"), Acceleration::Always);
  for (const char* s : {"", "auto", "on", "0"}) EXPECT_EQ(platform::forced_acceleration(s), std::nullopt) << s;
}

}  // namespace
