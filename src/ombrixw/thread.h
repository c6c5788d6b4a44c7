// The jobs of a conversion: the encoder run and the output file's follower.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "forms/threads.h"

namespace ombrix {

using namespace forms;

// Set while a conversion runs: by Convert, cleared by the encoder job, read by the follower.
extern std::atomic<std::uint8_t> conversionRunning;

// A job made with one text, argv; held until Start, then runs Work once on its own thread.
class TSortThread : public TThread {
public:
    explicit TSortThread(std::string text);
    const std::string& Argv() const { return argv; }

protected:
    void Execute() override;
    virtual void Work() = 0;

    const std::string argv;
};

// Runs the command line argv as a hidden child and puts its console output into the output box.
// The program's end waits until the child has started (or failed to), so that closing the
// window at once after Convert still lets the encoder run.
class TTrad : public TSortThread {
public:
    explicit TTrad(std::string text);

protected:
    void Work() override;
};

// Shows the size of the file argv on the progress bar while a conversion runs.
class TBar : public TSortThread {
public:
    using TSortThread::TSortThread;

protected:
    void Work() override;
};

bool IsWinNT();

}  // namespace ombrix
