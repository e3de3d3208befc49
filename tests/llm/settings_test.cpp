// The language-model settings: the address rule (parsed as a URL: user parts and look-alike hosts
// refused), the host a key belongs to, reading "llm.json", the key rules and their order against
// a keyring that can fail, the older file's key moved into the keyring, and the console's files
// in a recording folder. The keyring is a fake here; llm_keyring_test uses the real one.
#include "llm/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/log.hpp"
#include "llm/commands.hpp"
#include "support/fake_keyring.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

class Settings : public ::testing::Test {
 protected:
  Settings() {
    ctx_.services.keyring = keyring_;
    app_.data = tmp_.path() / "data";
  }
  Result<Json> set(bool enabled, const std::string& protocol, const std::string& url, Json key = nullptr,
                   const std::string& model = " m1 ") {
    return call(
        ctx_, table_, "set_llm_settings",
        Json{{"enabled", enabled}, {"protocol", protocol}, {"baseUrl", url}, {"model", model}, {"apiKey", key}});
  }
  Json shown() { return *call(ctx_, table_, "llm_settings", Json::object()); }
  std::optional<std::string> stored_key() {
    auto it = keyring_->items.find({llm::kKeyringService, llm::kKeyringAccount});
    if (it == keyring_->items.end()) return std::nullopt;
    return it->second;
  }
  fs::path file() const { return app_.data / "llm.json"; }

  TempDir tmp_;
  FakeApp app_;
  std::shared_ptr<FakeKeyring> keyring_ = std::make_shared<FakeKeyring>();
  Context ctx_{app_};
  app::commands::Table table_ = table_of(llm::register_commands);
};

TEST(LlmAddress, OnlyHttpsOrPlainHttpToThisComputerWithoutAUserPart) {
  const char* accepted[] = {"https://api.example.com/v1", "https://x",
                            "http://127.0.0.1",           "http://127.0.0.1:11434/v1",
                            "http://localhost",           "http://LocalHost:8080/api/v1",
                            "http://LOCALHOST",           "http://[::1]",
                            "http://[::1]:8080/v1",       "https://api.example.com/v1?x=1"};
  const char* refused[] = {"",
                           "https://",
                           "http://",
                           "HTTPS://api.example.com",
                           "Https://api.example.com",
                           "HTTP://localhost",
                           "ftp://localhost",
                           "api.example.com",
                           "localhost:11434",
                           "http://192.168.1.5:11434",
                           "http://10.0.0.1",
                           "http://example.com",
                           "http://localhost:80@evil.example",
                           "http://localhost@evil.example",
                           "https://user:secret@api.example.com",
                           "http://127.0.0.1.evil.example",
                           "http://localhost.evil.example",
                           "http://evil.example/localhost",
                           "http://evil.example#@localhost",
                           "http://[::2]",
                           "http://0.0.0.0"};
  for (const char* a : accepted) EXPECT_TRUE(llm::address_allowed(a)) << a;
  for (const char* r : refused) EXPECT_FALSE(llm::address_allowed(r)) << r;
}

TEST(LlmAddress, HostsAndShownAddresses) {
  const std::pair<const char*, const char*> hosts[] = {
      {"https://API.Example.com/v1", "api.example.com"},
      {"http://localhost:11434/v1", "localhost:11434"},
      {"http://user@Host:1?q#f", "user@host:1"},
      {"no scheme", ""},
      {"https://a.example://b.example/x", "a.example"},
      {"https://a.example?x=/y", "a.example"},
      {"https://a.example#/y", "a.example"},
      {"https://", ""},
  };
  for (auto [in, out] : hosts) EXPECT_EQ(llm::host(in), out) << in;
  const std::pair<const char*, const char*> shown[] = {
      {"https://user:secret@api.example.com/v1?key=abc#x", "https://api.example.com/v1"},
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1"},
      {"weird user:secret@host?token=1", "host"},
  };
  for (auto [in, out] : shown) EXPECT_EQ(llm::shown_address(in), out) << in;
}

TEST_F(Settings, NothingStoredGivesTheDefaults) {
  EXPECT_EQ(shown().dump(), R"({"enabled":false,"protocol":"","base_url":"","model":"","has_key":false})");
}

TEST_F(Settings, ReadingTheFile) {
  struct Case {
    const char* what;
    std::string text;
    const char* expected;
  };
  const char* defaults = R"({"enabled":false,"protocol":"","base_url":"","model":"","has_key":false})";
  const Case cases[] = {
      {"only enabled", R"({"enabled":true})",
       R"({"enabled":true,"protocol":"","base_url":"","model":"","has_key":false})"},
      {"an extra key", R"({"enabled":true,"protocol":"anthropic","base_url":"https://a","model":"c","extra":[1]})",
       R"({"enabled":true,"protocol":"anthropic","base_url":"https://a","model":"c","has_key":false})"},
      {"enabled as a string", R"({"enabled":"true","model":"c"})", defaults},
      {"model as a number", R"({"model":5})", defaults},
      {"a key twice", R"({"enabled":true,"model":"a","model":"b"})", defaults},
      {"not JSON", R"({"enabled":true)", defaults},
      {"not an object", R"([{"enabled":true}])", defaults},
      {"not UTF-8", "{\"model\":\"\xC3\"}", defaults},
      {"api_key not a string", R"({"enabled":true,"api_key":7})", defaults},
  };
  fs::create_directories(app_.data);
  for (const auto& c : cases) {
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(shown().dump(), c.expected) << c.what;
  }
}

// A damaged file is kept aside and logged, and the save after it never takes the stored key away
// (the address then reads as empty, which would otherwise count as another host).
TEST_F(Settings, ADamagedFileIsKeptAsideAndTheKeyStays) {
  base::logging::init_at(app_.data);
  struct Case {
    const char* what;
    std::string text;
    const char* why;
  } cases[] = {{"cut short", R"({"enabled":true,"protocol":"openai","base_url":"https://api.exa)", "not JSON"},
               {"not UTF-8", "{\"model\":\"\xC3\"}", "not UTF-8 text"},
               {"a key twice", R"({"model":"a","model":"b"})", "a key given twice"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(set(true, "openai", "https://api.example.com/v1", "sk-123").ok());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(shown()["base_url"], "");
    EXPECT_EQ(shown()["has_key"], true);
    const std::string aside = ++n == 1 ? "llm.json.bad" : "llm.json.bad." + std::to_string(n);
    EXPECT_EQ(slurp(app_.data / aside), c.text);
    EXPECT_FALSE(fs::exists(file()));
    const std::string log = slurp(app_.data / "logs" / "orvane.log");
    EXPECT_NE(log.find(std::string("ERROR The language-model settings (llm.json) could not be read (") + c.why +
                       "); it was kept as " + aside),
              std::string::npos)
        << log;

    // The operator stores the settings again: the file is new, the damaged one and the key stay.
    ASSERT_TRUE(set(true, "openai", "https://api.other.example/v1").ok());
    EXPECT_EQ(stored_key(), "sk-123");
    EXPECT_EQ(slurp(app_.data / aside), c.text);
    EXPECT_EQ(shown()["base_url"], "https://api.other.example/v1");
    // From a file that reads, the host rule applies again.
    ASSERT_TRUE(set(true, "openai", "https://api.third.example/v1").ok());
    EXPECT_FALSE(stored_key());
  }
  base::logging::reset();
}

// With no settings ever written (no file, nothing set aside) the default address is the key's
// host, so a new address still takes a stored key away; once a file was set aside it does not.
TEST_F(Settings, WithoutAnyFileTheDefaultAddressIsTheKeysHost) {
  ASSERT_TRUE(set(true, "openai", "https://api.example.com/v1", "sk-123").ok());
  fs::remove(file());
  ASSERT_TRUE(set(true, "openai", "https://api.other.example/v1").ok());
  EXPECT_FALSE(stored_key());

  ASSERT_TRUE(set(true, "openai", "https://api.example.com/v1", "sk-456").ok());
  fs::rename(file(), app_.data / "llm.json.bad");
  ASSERT_TRUE(set(true, "openai", "https://api.other.example/v1").ok());
  EXPECT_EQ(stored_key(), "sk-456");
}

TEST_F(Settings, StoringChecksTheProtocolAndTheAddressAndWritesNoKey) {
  for (const char* p : {"OpenAI", "openai ", "", "anthropic\n"}) {
    auto r = set(false, p, "https://a.example");
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error(), llm::kBadProtocol) << p;
  }
  for (const char* a : {"http://example.com", "http://localhost:80@evil.example", "HTTPS://a.example", "  "}) {
    auto r = set(true, "openai", a);
    ASSERT_FALSE(r.ok()) << a;
    EXPECT_EQ(r.error(), llm::kBadAddress) << a;
  }
  EXPECT_FALSE(fs::exists(file()));

  // Off, an address is not checked: stored trimmed and without its trailing slashes.
  ASSERT_TRUE(set(false, "openai", "  api.example.com// ", "  sk-one \n").ok());
  EXPECT_EQ(shown()["base_url"], "api.example.com");
  ASSERT_TRUE(set(true, "anthropic", " \thttps://a.example/v1// ", nullptr, "  claude  ").ok());
  EXPECT_EQ(
      shown().dump(),
      R"({"enabled":true,"protocol":"anthropic","base_url":"https://a.example/v1","model":"claude","has_key":false})");
  ASSERT_TRUE(set(true, "anthropic", "https://a.example/v1", "sk-two").ok());
  EXPECT_EQ(slurp(file()),
            "{\n  \"enabled\": true,\n  \"protocol\": \"anthropic\",\n  \"base_url\": \"https://a.example/v1\",\n"
            "  \"model\": \"m1\"\n}");
  EXPECT_EQ(stored_key(), "sk-two");
  EXPECT_EQ(slurp(file()).find("sk-"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Settings, AKeyStaysOnlyWithItsHost) {
  struct Case {
    const char* what;
    const char* next;
    bool kept;
  };
  const Case cases[] = {
      {"the path changes", "https://api.example.com/v2/other", true},
      {"the scheme changes", "http://api.example.com", true},
      {"the host changes", "https://api.other.example/v1", false},
      {"the port changes", "https://api.example.com:8443/v1", false},
      {"the case of the host changes", "https://API.EXAMPLE.com/v1", true},
      {"a user part appears", "http://api.example.com@evil.example/v1", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set(false, "openai", "https://api.example.com/v1", "sk-123").ok()) << c.what;
    ASSERT_TRUE(set(false, "openai", c.next).ok()) << c.what;
    EXPECT_EQ(shown()["has_key"], c.kept) << c.what;
    EXPECT_EQ(stored_key().has_value(), c.kept) << c.what;
  }
  // A key typed with the new host is the new host's.
  ASSERT_TRUE(set(true, "openai", "https://api.example.com/v1", "sk-123").ok());
  ASSERT_TRUE(set(true, "openai", "https://api.other.example/v1", "sk-123").ok());
  EXPECT_EQ(stored_key(), "sk-123");
  // Blanks remove it.
  ASSERT_TRUE(set(true, "openai", "https://api.other.example/v1", " \t ").ok());
  EXPECT_FALSE(stored_key());
  EXPECT_EQ(shown()["has_key"], false);
}

TEST_F(Settings, AKeyThatCannotBeRemovedKeepsTheOldAddress) {
  ASSERT_TRUE(set(true, "openai", "https://api.example.com/v1", "sk-123").ok());
  const std::string before = slurp(file());
  keyring_->fail_remove = true;
  auto r = set(true, "openai", "https://api.other.example/v1");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Could not remove the stored API key"), std::string::npos) << r.error();
  EXPECT_EQ(slurp(file()), before);  // the old key is never left beside the new host
  EXPECT_EQ(stored_key(), "sk-123");
  // A keyring that refuses to store says so; the settings themselves are kept.
  keyring_->fail_remove = false;
  keyring_->fail_set = true;
  auto s = set(true, "openai", "https://api.example.com/v1", "sk-456");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("Could not store the API key"), std::string::npos);
  EXPECT_EQ(s.error().find("sk-456"), std::string::npos);
  // A keyring that cannot be read counts as no key.
  keyring_->fail_get = true;
  EXPECT_EQ(shown()["has_key"], false);
}

TEST_F(Settings, AnOlderFilesKeyMovesIntoTheKeyring) {
  fs::create_directories(app_.data);
  std::ofstream(file())
      << R"({"enabled":true,"protocol":"openai","base_url":"https://a.example","model":"m","api_key":"sk-old"})";
  keyring_->fail_set = true;  // not moved: the file keeps it until the keyring takes it
  EXPECT_EQ(shown()["has_key"], false);
  EXPECT_NE(slurp(file()).find("sk-old"), std::string::npos);
  keyring_->fail_set = false;
  EXPECT_EQ(shown().dump(),
            R"({"enabled":true,"protocol":"openai","base_url":"https://a.example","model":"m","has_key":true})");
  EXPECT_EQ(stored_key(), "sk-old");
  EXPECT_EQ(slurp(file()).find("api_key"), std::string::npos);
  EXPECT_NE(slurp(file()).find("\"base_url\": \"https://a.example\""), std::string::npos);
}

TEST_F(Settings, TheConsolesFilesGoOnlyIntoARecordingFolder) {
  const fs::path sessions = app_.data / "sessions";
  auto save = [&](const std::string& dir, const std::string& name) {
    return call(ctx_, table_, "save_session_file", Json{{"dir", dir}, {"name", name}, {"content", "# text"}});
  };
  EXPECT_EQ(save((sessions / "a").string(), "summary.md").error(), "not a session folder");  // no sessions yet
  fs::create_directories(sessions / "a" / "deeper");
  fs::create_directories(tmp_.path() / "elsewhere");
  fs::create_directory_symlink(sessions / "a", tmp_.path() / "link");
  for (const char* name : {"transcript.txt", "../summary.md", "a/summary.md", "summary.md ", "SUMMARY.md"})
    EXPECT_EQ(save((sessions / "a").string(), name).error(), "not a session file") << name;
  for (const fs::path& dir : {sessions, sessions / "a" / "deeper", sessions / "missing", tmp_.path() / "elsewhere"})
    EXPECT_EQ(save(dir.string(), "summary.md").error(), "not a session folder") << dir;
  ASSERT_TRUE(save((sessions / "a").string(), "verses.md").ok());
  ASSERT_TRUE(save((tmp_.path() / "link").string(), "summary.md").ok());
  EXPECT_EQ(slurp(sessions / "a" / "verses.md"), "# text");
  EXPECT_EQ(slurp(sessions / "a" / "summary.md"), "# text");
  FakeApp none;
  none.no_data_dir = true;
  Context nctx{none};
  EXPECT_FALSE(
      call(nctx, table_, "save_session_file", Json{{"dir", "/x"}, {"name", "verses.md"}, {"content", ""}}).ok());
}

}  // namespace
