// print_bytes N [CHAR] [stripes:K] [lines:K] [nul:P] [cr:P] [utf8:P:W] [alt:K]
// Writes exactly N bytes of CHAR (default 'x') to stdout. stripes:K gives each
// run of K bytes its own letter instead, a to z and again, so a reader can tell
// where a run came from. lines:K ends every run of K bytes with a line break.
// nul:P and cr:P put a NUL or a carriage return at byte P (repeatable). utf8:P:W puts the
// character of W bytes in UTF-8 (2 é, 3 €, 4 U+1F600) at bytes P to P+W-1 (repeatable).
// alt:K sends the bytes in runs of K, alternately to stdout and stderr; the stderr runs are
// 'e', so a reader of both streams can tell them apart and check their order.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t number(std::string_view text) {
    return static_cast<std::size_t>(std::strtoull(std::string(text).c_str(), nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: print_bytes N [CHAR] [stripes:K] [lines:K] [nul:P] [cr:P] [utf8:P:W] [alt:K]\n", stderr);
        return 2;
    }
    const std::size_t count = number(argv[1]);
    char fill = 'x';
    std::size_t run = 0;
    std::size_t stripe = 0;
    std::size_t line = 0;
    std::vector<std::pair<std::size_t, char>> marks;
    std::vector<std::pair<std::size_t, std::string_view>> characters;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("nul:")) {
            marks.emplace_back(number(arg.substr(4)), '\0');
        } else if (arg.starts_with("cr:")) {
            marks.emplace_back(number(arg.substr(3)), '\r');
        } else if (arg.starts_with("utf8:") && arg.find(':', 5) != std::string_view::npos) {
            static constexpr std::string_view kByWidth[] = {"", "", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
            const std::size_t width = number(arg.substr(arg.find(':', 5) + 1));
            if (width < 2 || width > 4) {
                std::fprintf(stderr, "print_bytes: no character of %zu bytes\n", width);
                return 2;
            }
            characters.emplace_back(number(arg.substr(5)), kByWidth[width]);
        } else if (arg.starts_with("stripes:")) {
            stripe = number(arg.substr(8));
        } else if (arg.starts_with("lines:")) {
            line = number(arg.substr(6));
        } else if (arg.starts_with("alt:")) {
            run = number(arg.substr(4));
        } else if (arg.size() == 1) {
            fill = arg[0];
        } else {
            std::fprintf(stderr, "print_bytes: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    std::string bytes(count, fill);
    for (std::size_t i = 0; stripe > 0 && i < count; ++i) bytes[i] = static_cast<char>('a' + i / stripe % 26);
    for (std::size_t end = line; line > 0 && end <= count; end += line) bytes[end - 1] = '\n';
    for (std::size_t start = run; run > 0 && start < count; start += 2 * run) {
        bytes.replace(start, std::min(run, count - start), std::min(run, count - start), 'e');
    }
    for (const auto& [position, mark] : marks) {
        if (position < count) bytes[position] = mark;
    }
    for (const auto& [position, character] : characters) {
        // A character that runs past the end is cut there.
        if (position < count) bytes.replace(position, character.size(), character.substr(0, count - position));
    }
    if (run == 0) return writeAll(1, bytes.data(), bytes.size()) ? 0 : 1;
    for (std::size_t start = 0, index = 0; start < count; start += run, ++index) {
        if (!writeAll(index % 2 == 0 ? 1 : 2, bytes.data() + start, std::min(run, count - start))) return 1;
    }
    return 0;
}
