#include "foundation/platform/windows/podoWinDesktop.h"

#include <gtest/gtest.h>

// The display tests run where a user would see the desktop: the dialogs are shown and waited for.
TEST(SeenDesktop, TheSystemsDialogsMayBeShown)
{
    EXPECT_TRUE(podo::platform::win::userSeesDesktop());
}
