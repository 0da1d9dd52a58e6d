// The settings dialog's Data and Log pages.
#include <gtest/gtest.h>

#include "tests/dialogs/ToolDialogFixture.h"
