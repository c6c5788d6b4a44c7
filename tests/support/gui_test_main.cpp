// Entry of the GUI tests: offscreen unless the caller chose a platform, with the application
// object made first, as for the program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "forms/application.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    forms::ApplicationHost host(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    host.Exit(RUN_ALL_TESTS());
}
