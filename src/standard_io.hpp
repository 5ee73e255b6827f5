#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The process's standard input and output as the operating system gives
// them. Each platform has its own implementation of these few calls.
namespace interesse::platform {

// Reads what is available from standard input, waiting until something is;
// 0 at its end, and also when it is closed or cannot be read.
std::size_t read_standard_input(std::span<char> into) noexcept;

// Writes all of chars to standard output; false if it did not take them all.
bool write_standard_output(std::string_view chars) noexcept;

// Whether standard output is a terminal, where characters must show at once.
bool standard_output_is_terminal() noexcept;

// Readies standard output for the first write: a reader that has gone away,
// or a file that has reached the file-size limit, must make a write fail,
// not end the program.
void prepare_standard_output() noexcept;

}  // namespace interesse::platform
