// The Windows rule for text handed out into a caller's buffer: at most
// size - 1 characters and a terminating zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace plat {

// Copies the start of `text` that fits into `buffer` of `size` bytes (size > 0)
// and returns the characters copied.
inline int CopyTruncated(std::string_view text, char* buffer, size_t size) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace plat
