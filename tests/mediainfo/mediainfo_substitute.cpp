/*
 * Records each MediaInfo_Open, MediaInfo_Get and MediaInfo_Close call into one process-wide State
 * and answers Gets from the script that was current when the handle was opened. Each open appends
 * an OpenFile and a heap MediaInfoObject stamped with the current generation and that file's
 * index. fileOf maps a handle back to its OpenFile only when both still match, so Reset, by
 * bumping the generation and clearing files, turns older handles into unknown ones while their
 * objects stay allocated in handles. Script must come before Open for the answers to apply.
 */
#include "mediainfo_substitute.h"

#include <deque>
#include <memory>

// A handle points to one of these: the Reset generation it was made in and its position in
// State::files.
struct MediaInfoObject {
    std::size_t generation;
    std::size_t index;
};

namespace mediainfo_substitute {
namespace {

struct OpenFile {
    Answers answers;
    // Counts closes of this one handle; any value above 0 makes later Gets answer "" and later
    // Closes record "[closed]", and it keeps rising on repeated closes.
    int closes = 0;
};

struct State {
    Answers script;
    std::vector<std::string> calls;
    std::vector<OpenFile> files;
    // Handles point into this and must stay put while it grows, and across a
    // Reset, so a stale handle still dereferences safely.
    std::deque<std::unique_ptr<MediaInfoObject>> handles;
    // Only ever incremented, by Reset, so a handle from before any Reset can never match again.
    std::size_t generation = 0;
    std::string lastOpenedName;
    int opens = 0;
    int closes = 0;
};

// A function-local static, built on first use and shared by every test in the process.
State& state() {
    static State s;
    return s;
}

const char* kindName(stream_t kind) {
    switch (kind) {
    case Stream_General: return "General";
    case Stream_Video: return "Video";
    case Stream_Audio: return "Audio";
    }
    // Reached for any stream_t value other than the three named above.
    return "?";
}

OpenFile* fileOf(MediaInfoHandle handle) {
    State& s = state();
    // Example: a handle made at generation 0 and used after one Reset sees generation 1,
    // mismatches and yields nullptr even if files has grown again.
    if (handle == nullptr || handle->generation != s.generation || handle->index >= s.files.size()) {
        return nullptr;
    }
    return &s.files[handle->index];
}

}  // namespace

void Script(Answers answers) { state().script = std::move(answers); }
std::vector<std::string> Calls() { return state().calls; }
int Opens() { return state().opens; }
int Closes() { return state().closes; }
std::string LastOpenedName() { return state().lastOpenedName; }

std::vector<int> ClosesPerOpen() {
    std::vector<int> counts;
    for (const OpenFile& file : state().files) {
        counts.push_back(file.closes);
    }
    return counts;
}

// handles is left alone on purpose, so pointers returned before stay valid to dereference in
// fileOf.
void Reset() {
    State& s = state();
    s.script.clear();
    s.calls.clear();
    s.files.clear();
    s.lastOpenedName.clear();
    s.opens = 0;
    s.closes = 0;
    ++s.generation;
}

}  // namespace mediainfo_substitute

using namespace mediainfo_substitute;

MediaInfoHandle MediaInfo_Open(const char* fileName) {
    State& s = state();
    s.calls.push_back(std::string("Open ") + (fileName != nullptr ? fileName : "(null)"));
    s.lastOpenedName = fileName != nullptr ? fileName : "";
    ++s.opens;
    // The script is copied now, so a later Script call does not change what this handle answers.
    s.files.push_back(OpenFile{s.script, 0});
    s.handles.push_back(std::make_unique<MediaInfoObject>(MediaInfoObject{s.generation, s.files.size() - 1}));
    return s.handles.back().get();
}

std::string MediaInfo_Get(MediaInfoHandle handle, stream_t streamKind, std::size_t streamNumber,
                          const char* parameter, info_t infoKind, info_t searchKind) {
    State& s = state();
    const std::string name = parameter != nullptr ? parameter : "";
    std::string call = std::string("Get ") + kindName(streamKind) + " " + name;
    // Only stream 0, Info_Text, Info_Name is plain; anything else is recorded with its numbers and
    // answers "".
    const bool plainQuery = streamNumber == 0 && infoKind == Info_Text && searchKind == Info_Name;
    if (!plainQuery) {
        call += " [stream " + std::to_string(streamNumber) + ", info " + std::to_string(infoKind) +
                ", search " + std::to_string(searchKind) + "]";
    }
    OpenFile* file = fileOf(handle);
    if (file == nullptr) {
        s.calls.push_back(call + " [unknown]");
        return {};
    }
    // Checked after the unknown case, so a stale handle records "[unknown]" rather than
    // "[closed]".
    if (file->closes > 0) {
        s.calls.push_back(call + " [closed]");
        return {};
    }
    s.calls.push_back(call);
    if (!plainQuery) {
        return {};
    }
    const auto answer = file->answers.find({streamKind, name});
    return answer != file->answers.end() ? answer->second : std::string();
}

void MediaInfo_Close(MediaInfoHandle handle) {
    State& s = state();
    // Counted before the handle is checked, so unknown and repeated closes add to Closes too.
    ++s.closes;
    OpenFile* file = fileOf(handle);
    if (file == nullptr) {
        s.calls.push_back("Close [unknown]");
        return;
    }
    s.calls.push_back(file->closes > 0 ? "Close [closed]" : "Close");
    ++file->closes;
}
