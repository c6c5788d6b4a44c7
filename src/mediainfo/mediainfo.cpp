#include "mediainfo.h"

#include <locale.h>

// The library's own static-link header renames MediaInfo_Open/Get/Close to its
// 8-bit entry points by macro, which would collide with ours, so the six entry
// points used here are declared by hand, matching libmediainfo's exports.
extern "C" {
void* MediaInfoA_New();
void MediaInfoA_Delete(void* handle);
const char* MediaInfoA_Option(void* handle, const char* option, const char* value);
std::size_t MediaInfoA_Open(void* handle, const char* fileName);
const char* MediaInfoA_Get(void* handle, int streamKind, std::size_t streamNumber,
                           const char* parameter, int infoKind, int searchKind);
void MediaInfoA_Close(void* handle);
}

namespace {

void configureLibraryOnce() {
    // Both options are process-wide inside the library (one set on a handle
    // leaks to every later handle), so they are set once, on no handle.
    // Without "Legacy" the old field names this program asks for ("Codec",
    // "PlayTime") answer "" for every file.
    static const bool configured = [] {
        MediaInfoA_Option(nullptr, "Legacy", "1");
        MediaInfoA_Option(nullptr, "Internet", "No");
        // Names come from Qt in UTF-8 whatever the locale; so are the answers then.
        MediaInfoA_Option(nullptr, "CharSet", "UTF-8");
        return true;
    }();
    static_cast<void>(configured);
}

// The library turns the name back into the locale's 8-bit encoding for open(), which under
// the C locale cannot hold "ü". For the open, this thread alone reads text as UTF-8, so the
// name reaches open() byte for byte; other threads and the rest of the locale are untouched.
class Utf8TextOnThisThread {
    // The process's locale as it stands at the first open, with UTF-8 text; never freed.
    static locale_t utf8TextOfTheProcessLocale() {
        const locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
        if (base == nullptr) {
            return nullptr;
        }
        const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
        if (utf8 == nullptr) {
            ::freelocale(base);
        }
        return utf8;
    }


public:
    Utf8TextOnThisThread() {
        static const locale_t utf8 = utf8TextOfTheProcessLocale();
        if (utf8 != nullptr) {
            previous_ = ::uselocale(utf8);
        }
    }
    ~Utf8TextOnThisThread() {
        if (previous_ != nullptr) {
            ::uselocale(previous_);
        }
    }
    Utf8TextOnThisThread(const Utf8TextOnThisThread&) = delete;
    Utf8TextOnThisThread& operator=(const Utf8TextOnThisThread&) = delete;

private:
    locale_t previous_ = nullptr;
};

}  // namespace

MediaInfoHandle MediaInfo_Open(const char* fileName) {
    configureLibraryOnce();
    void* handle = MediaInfoA_New();
    if (handle == nullptr) {
        return nullptr;
    }
    // A failed open leaves the handle valid and empty, which is what callers
    // rely on, so its result is not needed.
    const Utf8TextOnThisThread utf8;
    MediaInfoA_Open(handle, fileName != nullptr ? fileName : "");
    return static_cast<MediaInfoHandle>(handle);
}

std::string MediaInfo_Get(MediaInfoHandle handle, stream_t streamKind, std::size_t streamNumber,
                          const char* parameter, info_t infoKind, info_t searchKind) {
    // On a null handle the library answers with a note to the developer, not "".
    if (handle == nullptr) {
        return {};
    }
    // The answer lives in a buffer of the handle that the next call overwrites.
    const char* answer = MediaInfoA_Get(handle, streamKind, streamNumber,
                                        parameter != nullptr ? parameter : "", infoKind, searchKind);
    return answer != nullptr ? std::string(answer) : std::string();
}

void MediaInfo_Close(MediaInfoHandle handle) {
    if (handle == nullptr) {
        return;
    }
    MediaInfoA_Close(handle);
    MediaInfoA_Delete(handle);
}
