#pragma once

#include <span>

namespace interesse::platform {

// The grammar of the bytes a terminal sends for one key.
//
// Whether the bytes read so far make a whole key rather than the start of a
// longer one: an escape sequence still missing its final byte, or a UTF-8
// character missing continuation bytes. A lone Escape may be the start of a
// sequence too.
[[nodiscard]] bool is_whole_key(std::span<const unsigned char> bytes) noexcept;

}  // namespace interesse::platform
