// ctest-label: keyring
// The online engine's key rules on the real Secret Service.
#include <gtest/gtest.h>

#include "../../listening/engines/deepgram_key_cases.hpp"
#include "platform/keyring/secret_keyring.hpp"

TEST(DeepgramKeyOnTheDesktopKeyring, RulesHold) {
  auto keyring = platform::secret_keyring();
  deepgram_key_cases::run_all(*keyring);
}
