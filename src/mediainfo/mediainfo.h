// The three MediaInfo calls the program makes, with 8-bit text.
//
// Two libraries define them: mediainfo_binding on the real libmediainfo, and
// mediainfo_substitute (tests/mediainfo) for tests that need answers no real
// file gives. A program links exactly one of them.
#pragma once

#include <cstddef>
#include <string>

enum stream_t { Stream_General = 0, Stream_Video = 1, Stream_Audio = 2 };
enum info_t { Info_Name = 0, Info_Text = 1 };

struct MediaInfoObject;  // Never defined for callers; only its address is passed around.
using MediaInfoHandle = MediaInfoObject*;

// Opens fileName (the name's bytes as the file system holds them, UTF-8 for
// non-ASCII names, whatever the locale; null reads as "").
// Always returns a handle, also when the file cannot be read: every query on
// such a handle answers "". The caller must pass it to MediaInfo_Close exactly
// once.
MediaInfoHandle MediaInfo_Open(const char* fileName);

// One field of one stream, in UTF-8, copied out of the library at once. A field the
// source lacks, a null answer and a null handle all read as "".
std::string MediaInfo_Get(MediaInfoHandle handle, stream_t streamKind, std::size_t streamNumber,
                          const char* parameter, info_t infoKind, info_t searchKind);

// Frees everything the handle holds; a null handle is ignored.
void MediaInfo_Close(MediaInfoHandle handle);

// Owns one handle: opens in the constructor, closes exactly once in the destructor.
class MediaInfoFile {
public:
    explicit MediaInfoFile(const char* fileName) : handle_(MediaInfo_Open(fileName)) {}
    explicit MediaInfoFile(const std::string& fileName) : MediaInfoFile(fileName.c_str()) {}
    ~MediaInfoFile() { MediaInfo_Close(handle_); }

    MediaInfoFile(const MediaInfoFile&) = delete;
    MediaInfoFile& operator=(const MediaInfoFile&) = delete;

    // Stream number 0, the value as text, the parameter looked up by name.
    std::string get(stream_t streamKind, const char* parameter) const {
        return MediaInfo_Get(handle_, streamKind, 0, parameter, Info_Text, Info_Name);
    }

    MediaInfoHandle handle() const { return handle_; }

private:
    MediaInfoHandle handle_;
};
