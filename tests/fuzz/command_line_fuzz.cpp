// Any two paths, built into the encoder's command line and split again by the process layer,
// come back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "winapi/winapi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Paths cannot hold a NUL byte, which therefore separates the two.
    const std::size_t nul = input.find('\0');
    const std::string source = input.substr(0, nul);
    const std::string output = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    if (output.find('\0') != std::string::npos) return 0;

    const std::vector<std::string> args = winapi::SplitCommandLine(
        ombrix::EncoderCommandLine(source, "192", "48000", "2", "AC3", output));
    const std::vector<std::string> expected{"ffmpeg", "-i", source, "-ab",    "192k", "-ar", "48000",
                                            "-ac",    "2",  "-acodec", "ac3", "-y",   output};
    if (args != expected) std::abort();
    return 0;
}
