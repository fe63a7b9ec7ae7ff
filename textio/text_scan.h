// The scan of the reader's block for the bytes that end ordinary text.
#pragma once

#include <cstddef>

// How many bytes from the start are ordinary: not 0x00, LF, CR or 0x1A, the
// four bytes that read_line must look at one by one.
std::size_t ordinary_prefix(const char* bytes, std::size_t size);

// How many bytes from the start are 0x00, which read_line drops: a file's
// hole costs a scan of words rather than a look at each byte.
std::size_t nul_prefix(const char* bytes, std::size_t size);
