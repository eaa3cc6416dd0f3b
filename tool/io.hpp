// SPDX-License-Identifier: MIT
// Input and output of enc and dec, a chunk at a time.  A regular file is
// replaced the way cp(1) is expected to behave when it can be trusted with
// root: the name is resolved once, the new contents go to a temporary file
// in the directory that holds the file, are flushed with fsync and renamed
// over it with the old file's owner, group, mode and ACL, taken when the
// name is checked, just before the rename, to still lead to the file that
// was resolved.  Anything else (a device, a FIFO, a socket) is written in
// place and never replaced.  The signals that end the tool by default
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE)
// remove the temporary file; SIGXFSZ is ignored while it exists, so that a
// file-size limit fails the write instead of killing the tool.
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
  ~Output();
  // Opens path ("-" or empty: standard output): creates the temporary file
  // beside a regular file (reached through symbolic links, if any) or a
  // new name, opens anything else in place.  Returns false after
  // complaining.
  bool open(const std::string &path);
  // Queues n bytes and writes whole chunks as they fill.  Returns false
  // after complaining.
  bool write(const uint8_t *p, size_t n);
  // Writes what is queued; a regular file is then flushed, given the
  // owner, group, mode and ACL that the name's file has now, and renamed
  // over the name, unless the name no longer leads to the file resolved
  // by open (or, for a new name, now exists).  Returns false after
  // complaining (the temporary file is then removed, the name untouched).
  bool commit();
  // Drops what is queued and removes the temporary file, if any: the name
  // keeps whatever it had.  Safe to call more than once.
  void abandon();

 private:
  bool flush();
  bool fail(const std::string &what, int err);
  bool open_in_place(const std::string &path, const struct stat &st);
  bool locate(const std::string &path, const struct stat &st);
  bool name_unchanged();
  void give_attributes(int old_fd, const struct stat &old);

  int fd_ = -1;
  bool owned_ = false;    // fd_ is ours to close (not standard output)
  bool replace_ = false;  // a temporary file to rename over name_
  bool existed_ = false;  // name_ was an existing regular file...
  dev_t dev_ = 0;         // ...this one
  ino_t ino_ = 0;
  mode_t umask_ = 0;
  int dir_fd_ = -1;       // the directory that holds name_
  std::string name_;      // the name replaced, in that directory
  std::string dir_shown_, shown_;
  std::vector<uint8_t> queue_;
};

}  // namespace tool

#endif
