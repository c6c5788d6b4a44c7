// Faults that tests plant in the process layer, to reach the failure paths that a working
// system never takes. Each planted fault strikes once, at the next call it names, in whatever
// thread makes it; the program itself never plants one.
#pragma once

#include "winapi.h"

namespace winapi::faults {

enum class Fault {
    None,
    PipeWithoutWriteEnd,  // the next CreatePipe closes its write end and gives null for it
    PipeWithoutReadEnd,   // the next CreatePipe closes its read end and gives null for it
    ReadFails,            // the next ReadFile fails, reading nothing
};

void Plant(Fault fault);

// The hooks in the layer's calls.
void AfterCreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe);
bool ReadFails();

}  // namespace winapi::faults
