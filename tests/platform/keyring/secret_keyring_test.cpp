// ctest-label: keyring
// The keyring on a real Secret Service: the test stage starts gnome-keyring on a private session
// bus. The unreachable case runs apart, with the bus address pointing nowhere.
#include "platform/keyring/secret_keyring.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

bool expect_no_keyring() { return std::getenv("ORVANE_EXPECT_NO_KEYRING") != nullptr; }

TEST(SecretKeyring, StoresReplacesAndRemovesOneItemPerServiceAndAccount) {
  if (expect_no_keyring()) GTEST_SKIP() << "no keyring in this run";
  auto k = platform::secret_keyring();
  const std::string service = "orvane-test", a = "alpha", b = "beta";
  ASSERT_TRUE(k->remove(service, a));
  ASSERT_TRUE(k->remove(service, b));

  auto none = k->get(service, a);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(k->set(service, a, "first secret"));
  ASSERT_TRUE(k->set(service, b, "other ✓"));
  ASSERT_TRUE(k->set(service, a, "second secret"));  // replaces, never a second item
  EXPECT_EQ(k->get(service, a).value(), "second secret");
  EXPECT_EQ(k->get(service, b).value(), "other ✓");
  EXPECT_FALSE(k->get("orvane-test-other", a).value().has_value());

  ASSERT_TRUE(k->remove(service, a));
  EXPECT_FALSE(k->get(service, a).value().has_value());
  EXPECT_TRUE(k->remove(service, a));  // already gone: still fine
  EXPECT_EQ(k->get(service, b).value(), "other ✓");
  ASSERT_TRUE(k->remove(service, b));
}

TEST(SecretKeyring, UnreachableServiceFailsWithAClearText) {
  if (!expect_no_keyring()) GTEST_SKIP() << "runs with the bus address pointing nowhere";
  auto k = platform::secret_keyring();
  auto got = k->get("orvane-test", "alpha");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("The keyring could not be read")) << got.error();
  auto set = k->set("orvane-test", "alpha", "s3cret-value");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().find("s3cret-value"), std::string::npos);
}

}  // namespace
