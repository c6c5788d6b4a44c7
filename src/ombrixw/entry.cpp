#include "entry.h"

#include "Unit1.h"

namespace ombrix {

// The arguments are not used: the program takes no options, and Linux has no start-up show
// state, so the window is always shown normally.
int WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/, int /*nCmdShow*/)
{
    return RunApplication(main);
}

}  // namespace ombrix
