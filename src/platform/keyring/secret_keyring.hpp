// app::Keyring on the desktop's Secret Service (gnome-keyring, KWallet's bridge, …) through
// libsecret. Each secret is one item of the default collection, labelled so that the operator
// recognises it in the desktop's keyring manager, found by its "service" and "account"
// attributes. Calls block on D-Bus: never make them on the GTK thread.
//
// Left out on Linux: no prompt is shown for a locked collection beyond what the desktop's own
// agent shows; with no Secret Service on the bus every call fails with a clear text.
#pragma once

#include <memory>

#include "app/services.hpp"

namespace platform {

std::shared_ptr<app::Keyring> secret_keyring();

}  // namespace platform
