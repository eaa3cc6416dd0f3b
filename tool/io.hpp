// SPDX-License-Identifier: MIT
// Input and output of enc and dec, a chunk at a time.  A regular file is
// replaced the way cp(1) is expected to behave when it can be trusted with
// root: the new contents go to a temporary file beside it, are flushed with
// fsync and renamed over it with the old file's mode and owner; anything
// else (a device, a FIFO, a socket) is written in place and never
// replaced.  SIGINT, SIGTERM and SIGHUP remove the temporary file.
#ifndef ZYNCIPHER_TOOL_IO_HPP
#define ZYNCIPHER_TOOL_IO_HPP

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// The size of the chunks read and written.
constexpr size_t kChunk = 65536;

class Input {
 public:
  ~Input();
  // Opens path ("-" or empty: standard input).  Returns false after
  // complaining.
  bool open(const std::string &path);
  // Reads up to cap bytes: the count, 0 at the end, -1 after complaining.
  long read(uint8_t *buf, size_t cap);
  // The size of a regular file, or 0 when it is not known (a pipe).
  uint64_t size_hint() const { return size_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  std::string shown_;
  uint64_t size_ = 0;
};

class Output {
 public:
  ~Output() { abandon(); }
  // Opens path ("-" or empty: standard output): creates the temporary file
  // beside a regular file or a new name, opens anything else in place.
  // Returns false after complaining.
  bool open(const std::string &path);
  // Queues n bytes and writes whole chunks as they fill.  Returns false
  // after complaining.
  bool write(const uint8_t *p, size_t n);
  // Writes what is queued; a regular file is then flushed, given its mode
  // and owner and renamed over its name.  Returns false after complaining
  // (the temporary file is then removed).
  bool commit();
  // Drops what is queued and removes the temporary file, if any: the name
  // keeps whatever it had.  Safe to call more than once.
  void abandon();

 private:
  bool flush();
  bool fail(const std::string &what, int err);

  int fd_ = -1;
  bool owned_ = false;    // fd_ is ours to close (not standard output)
  bool replace_ = false;  // a temporary file to rename over target_
  bool existed_ = false;  // target_ was an existing regular file
  struct stat old_ = {};  // its status
  mode_t umask_ = 0;
  std::string target_, dir_, shown_;
  std::vector<uint8_t> queue_;
};

}  // namespace tool

#endif
