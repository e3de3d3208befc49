// The desktop shell over GTK 3 and WebKitGTK 4.1.
//
// Implements: the manifest's windows with a web view each; the page scheme "orvane" served from
// the embedded asset table with the content-security policy; the "asset" scheme limited to the
// data folder's "backgrounds" and "media" (byte ranges for video); the page bridge (commands
// through the dispatcher, events from the core and between pages); the shell's page commands
// (events, native dialogs, window queries) as the manifest grants them; refusal of navigation
// away from the pages; the system opener (xdg-open); automation for end-to-end tests.
// Leaves out on Linux: the default application menu (GTK shows none on X11) and the web view's
// occlusion switch (WebKitGTK has none).
#pragma once

namespace platform {

// The whole program: start-up, the event loop, and the exit status when it ends.
int run(int argc, char** argv);

}  // namespace platform
