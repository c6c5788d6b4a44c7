/*
 * Builds the ffmpeg command line that the encoder job runs, quoting both paths so that
 * SplitCommandLine's Windows rules give each back unchanged.
 */
#include "command_line.h"

#include "forms/sysutils.h"

namespace ombrix {

std::string QuotedArgument(const std::string& path)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : path) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Example: a\"b becomes a\\\"b, since the copied backslash gets one more and the quote
            // its own, which splits back to a\"b.
            if (c == '"') quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, '\\');
    return quoted + "\"";
}

std::string EncoderCommandLine(const std::string& source, const std::string& bitRate,
                               const std::string& samplingRate, const std::string& channels,
                               const std::string& format, const std::string& output)
{
    return "ffmpeg -i " + QuotedArgument(source) + " -ab " + bitRate + "k -ar " + samplingRate +
           " -ac " + channels + " -acodec " + forms::LowerCase(format) + " -y " + QuotedArgument(output);
}

}  // namespace ombrix
