// SPDX-License-Identifier: MIT
// Small helpers of the command: hex, messages, counts, and key material
// read from a file and wiped after use.
#ifndef ZYNCIPHER_TOOL_UTIL_HPP
#define ZYNCIPHER_TOOL_UTIL_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tool {

using Bytes = std::vector<uint8_t>;

// Decodes hex digits (either case, no separators) into *out, which holds
// no other copy of them (it is sized once).  On failure returns false and
// says why in *why; positions count from first_position.
bool parse_hex(const std::string &text, Bytes *out, std::string *why,
               size_t first_position = 1);

std::string to_hex(const uint8_t *p, size_t n);

// Prints "zyncipher: " and the message to standard error, on a line of its
// own even while a progress line is shown.
void complain(const std::string &message);

// The progress line on standard error: text replaces the line shown; done
// ends it with a newline.
void show_progress(const std::string &text);
void end_progress();

// Parses a decimal count in [lo, hi].
bool parse_count(const std::string &text, long lo, long hi, long *out);

// Overwrites a buffer that held key material (not optimised away).
void wipe(void *p, size_t n);
inline void wipe(Bytes *b) { wipe(b->data(), b->size()); }
inline void wipe(std::string *s) { wipe(&(*s)[0], s->size()); }

// Reads hex from a file (--key-file, --iv-file): surrounding whitespace,
// a final newline included, is ignored.  Returns 0, or after complaining
// 1 (not hex, odd digit count, no digits, too long) or 2 (cannot be read).
int read_hex_file(const std::string &option, const std::string &path,
                  Bytes *out);

}  // namespace tool

#endif
