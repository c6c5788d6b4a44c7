#include "faults.h"

#include <atomic>

namespace winapi::faults {
namespace {

std::atomic<Fault> planted{Fault::None};

// Takes the planted fault if it is the one asked for, so it strikes only once.
bool Take(Fault fault)
{
    Fault expected = fault;
    return planted.compare_exchange_strong(expected, Fault::None);
}

}  // namespace

void Plant(Fault fault) { planted = fault; }

void AfterCreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe)
{
    HANDLE* lost = Take(Fault::PipeWithoutWriteEnd) ? hWritePipe
                   : Take(Fault::PipeWithoutReadEnd) ? hReadPipe
                                                     : nullptr;
    if (lost == nullptr) return;
    CloseHandle(*lost);
    *lost = nullptr;
}

bool ReadFails() { return Take(Fault::ReadFails); }

}  // namespace winapi::faults
