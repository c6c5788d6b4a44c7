// A scripted stand-in for the three MediaInfo calls of mediainfo.h, for tests
// of the program that need answers no real file gives. Link the target
// mediainfo_substitute instead of mediainfo_binding.
#pragma once

#include "mediainfo.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mediainfo_substitute {

using Answers = std::map<std::pair<stream_t, std::string>, std::string>;

// Answers for every open from now on, until the next Script or Reset. Each
// handle keeps the answers it was opened with. Only a query for stream 0, as
// text, by name gets a scripted answer; any other query reads "".
void Script(Answers answers);

// Every call made since the last Reset, in order:
//   "Open <name>"   (a null name is recorded as "Open (null)" and read as "")
//   "Get <General|Video|Audio> <parameter>"
//   "Close"
// A Get that is not for stream 0, as text, by name gets the suffix
// " [stream N, info I, search S]"; a Get or Close on a handle already closed
// gets " [closed]", and one on a handle this substitute never returned since
// the last Reset (null included) gets " [unknown]"; such a Get answers "".
std::vector<std::string> Calls();

int Opens();
int Closes();
// How often each handle has been closed, one entry per open, in opening order.
std::vector<int> ClosesPerOpen();
std::string LastOpenedName();

// Forgets the script, the calls and the counts; handles from before become unknown.
void Reset();

}  // namespace mediainfo_substitute
