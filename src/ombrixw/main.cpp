// The process's entry: the application object first, then the program's own.
#include "entry.h"

int main(int argc, char* argv[])
{
    forms::ApplicationHost host(argc, argv);
    char noArguments[] = "";
    host.Exit(ombrix::WinMain(nullptr, nullptr, noArguments, ombrix::SW_SHOWNORMAL));
}
