#include "thread.h"

#include "Unit1.h"

namespace ombrix {

std::atomic<std::uint8_t> conversionRunning{0};

TSortThread::TSortThread(std::string text) : argv(std::move(text)) {}

void TSortThread::Execute() { Work(); }

bool IsWinNT() { return true; }

void TTrad::Work() {}

void TBar::Work() {}

}  // namespace ombrix
