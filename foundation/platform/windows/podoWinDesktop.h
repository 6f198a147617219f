#pragma once
// Whether the system's dialogs can be answered here (internal to platform/windows/ and its tests).

namespace podo::platform::win {

// True when a user sees this desktop: the process runs in a user's session (not the services'
// session 0, where even an interactive service's desktop is seen by no one), its window station is
// the visible one, and a window can be made on it (Wine without a display makes none). The system's
// dialogs are shown and waited for only then.
bool userSeesDesktop();

} // namespace podo::platform::win
