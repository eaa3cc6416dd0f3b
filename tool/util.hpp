// Small helpers of the command: hex, whole-file input, and output that
// appears under its name only once it is complete.
#ifndef ZYNCIPHER_TOOL_UTIL_HPP
#define ZYNCIPHER_TOOL_UTIL_HPP

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tool {

using Bytes = std::vector<uint8_t>;

// Decodes hex digits (either case, no separators).  On failure returns
// false and says why in *why.
bool parse_hex(const std::string &text, Bytes *out, std::string *why);

std::string to_hex(const uint8_t *p, size_t n);

// Prints "zyncipher: " and the message to standard error.
void complain(const std::string &message);

// Reads all of path ("-" or empty: standard input).  On failure returns
// false after complaining.
bool read_all(const std::string &path, Bytes *out);

// Writes data to path ("-" or empty: standard output).  A file is written
// beside its destination under a temporary name and renamed over it only
// when everything has been written, so a failure never leaves a partial
// file under the name.  Returns false after complaining.
bool write_all(const std::string &path, const Bytes &data);

// Parses a decimal count in [lo, hi].
bool parse_count(const std::string &text, long lo, long hi, long *out);

}  // namespace tool

#endif
