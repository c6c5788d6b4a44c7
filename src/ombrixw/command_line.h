// The encoder's command line.
#pragma once

#include <string>

namespace ombrix {

// "ffmpeg -i "source" -ab <bitRate>k -ar <samplingRate> -ac <channels> -acodec <format in lower
// case> -y "output"". The encoder reads a bare -ab number as bits per second, so the list's
// kbit/s get a "k".
std::string EncoderCommandLine(const std::string& source, const std::string& bitRate,
                               const std::string& samplingRate, const std::string& channels,
                               const std::string& format, const std::string& output);

// Quotes a path so that splitting the command line by the Windows rules gives back exactly
// this path: a double quote is escaped, and the backslashes before it or before the closing
// quote are doubled. A path without either comes out as it is, between quotes.
std::string QuotedArgument(const std::string& path);

}  // namespace ombrix
