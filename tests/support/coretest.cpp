/*
 * Runs all registered tests while wxWidgets is initialised, returning their result.
 */
#include "coretest.h"

#include <wx/init.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 2;
    return RUN_ALL_TESTS();
}
