// The process's entry: the application object first, then the program's own.
#include "entry.h"

int main(int argc, char* argv[])
{
    // The program takes no options and ignores its arguments, Qt's own (-reverse,
    // -qwindowtitle ...) included: Qt is given the program's name only.
    char* programOnly[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    int count = argc > 0 ? 1 : 0;
    forms::ApplicationHost host(count, programOnly);
    char noArguments[] = "";
    host.Exit(ombrix::WinMain(nullptr, nullptr, noArguments, ombrix::SW_SHOWNORMAL));
}
