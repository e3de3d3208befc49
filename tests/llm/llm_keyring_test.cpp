// ctest-label: keyring
// The language-model key on a real Secret Service (the keyring test stage starts gnome-keyring on
// a private bus): stored, found, dropped with its host, moved out of an older "llm.json", and
// never touching the other items of the program's keyring service.
#include <gtest/gtest.h>

#include <fstream>

#include "llm/commands.hpp"
#include "llm/settings.hpp"
#include "platform/keyring/secret_keyring.hpp"
#include "support/test_app.hpp"

using namespace testing_support;

namespace {

TEST(LlmKeyring, TheKeyLivesInTheKeyringBesideTheSpeechKey) {
  auto keyring = platform::secret_keyring();
  const std::string other = "another-account-of-the-program";
  ASSERT_TRUE(keyring->remove(llm::kKeyringService, llm::kKeyringAccount));
  ASSERT_TRUE(keyring->set(llm::kKeyringService, other, "untouched"));

  FakeApp app;
  app.data = app.data / "data";
  Context ctx{app};
  ctx.services.keyring = keyring;
  auto table = table_of(llm::register_commands);
  auto set = [&](const std::string& url, Json key) {
    return call(ctx, table, "set_llm_settings",
                Json{{"enabled", true}, {"protocol", "openai"}, {"baseUrl", url}, {"model", "m"}, {"apiKey", key}});
  };
  auto has_key = [&] { return (*call(ctx, table, "llm_settings", Json::object()))["has_key"].get<bool>(); };

  ASSERT_TRUE(set("https://api.example.com/v1", "sk-real-keyring-7").ok());
  EXPECT_EQ(*keyring->get(llm::kKeyringService, llm::kKeyringAccount), std::optional<std::string>("sk-real-keyring-7"));
  EXPECT_TRUE(has_key());
  EXPECT_EQ(slurp(app.data / "llm.json").find("sk-real"), std::string::npos);
  ASSERT_TRUE(set("https://api.example.com/v2", nullptr).ok());
  EXPECT_TRUE(has_key());
  ASSERT_TRUE(set("https://api.other.example/v1", nullptr).ok());
  EXPECT_FALSE(has_key());
  EXPECT_EQ(*keyring->get(llm::kKeyringService, llm::kKeyringAccount), std::nullopt);

  // An older file's key moves into the keyring and out of the file.
  std::ofstream(app.data / "llm.json", std::ios::trunc)
      << R"({"enabled":true,"protocol":"openai","base_url":"https://a.example","model":"m","api_key":"sk-older-9"})";
  EXPECT_TRUE(has_key());
  EXPECT_EQ(*keyring->get(llm::kKeyringService, llm::kKeyringAccount), std::optional<std::string>("sk-older-9"));
  EXPECT_EQ(slurp(app.data / "llm.json").find("sk-older"), std::string::npos);
  ASSERT_TRUE(set("https://a.example", "  ").ok());
  EXPECT_EQ(*keyring->get(llm::kKeyringService, llm::kKeyringAccount), std::nullopt);

  EXPECT_EQ(*keyring->get(llm::kKeyringService, other), std::optional<std::string>("untouched"));
  ASSERT_TRUE(keyring->remove(llm::kKeyringService, other));
}

}  // namespace
