// SPDX-License-Identifier: MIT
// Hex, messages, counts and key files of the command.
#include "tool/util.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tool/ciphers.hpp"

namespace tool {
namespace {

// Returns 0 to 15, or -1 for anything that is not a hex digit; parse_hex relies on the negative
// value to reject a character.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

bool g_progress_shown = false;  // a progress line without its newline

// The largest key file read: far above any key, far below anything that
// would be a mistake to load.
constexpr size_t kMaxKeyFile = 4096;

}  // namespace

// Checks the whole text before decoding any of it, so a failure leaves *out empty rather than
// partly filled. *why is written only on failure.
bool parse_hex(const std::string &text, Bytes *out, std::string *why,
               size_t first_position) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (digit_value(text[i]) < 0) {
      *why = "'" + std::string(1, text[i]) + "' at position " +
             std::to_string(i + first_position) + " is not a hex digit";
      // Bytes outside printable ASCII are reported by number. Where char is signed, those from
      // 0x80 up are negative and are caught by the first test; the cast turns them back into 128
      // to 255.
      if (text[i] < ' ' || text[i] > '~') {
        *why = "the byte " + std::to_string(static_cast<unsigned char>(text[i])) +
               " at position " + std::to_string(i + first_position) +
               " is not a hex digit";
      }
      return false;
    }
  }
  if (text.size() % 2 != 0) {
    *why = "odd number of hex digits (" + std::to_string(text.size()) + ")";
    return false;
  }
  out->resize(text.size() / 2);  // once: no copy left behind by growing
  // The length is even here, so i + 1 stays in range. For "3f" the byte is 3 << 4 | 15, which is
  // 63.
  for (size_t i = 0; i < text.size(); i += 2) {
    (*out)[i / 2] = static_cast<uint8_t>(digit_value(text[i]) << 4 |
                                         digit_value(text[i + 1]));
  }
  return true;
}

// The high half of each byte comes first, in lower case, so parse_hex turns the result back into
// the same bytes.
std::string to_hex(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

void complain(const std::string &message) {
  end_progress();
  std::fprintf(stderr, "zyncipher: %s\n", message.c_str());
}

void show_progress(const std::string &text) {
  // Carriage return, the text, and the rest of the old line erased.
  std::fprintf(stderr, "\rzyncipher: %s\033[K", text.c_str());
  std::fflush(stderr);
  g_progress_shown = true;
}

void end_progress() {
  if (!g_progress_shown) return;
  g_progress_shown = false;
  std::fputc('\n', stderr);
}

bool parse_count(const std::string &text, long lo, long hi, long *out) {
  // strtol would itself accept leading spaces and a sign, so the first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  // strtol sets errno on overflow but does not clear it on success, so an old error would look
  // like a failure here.
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

void wipe(void *p, size_t n) {
  if (n == 0) return;
  volatile uint8_t *v = static_cast<volatile uint8_t *>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// *out is meaningful only when kOk is returned: some failures leave it as it was, others empty it.
int read_hex_file(const std::string &option, const std::string &path,
                  Bytes *out) {
  const std::string shown = option + " '" + path + "'";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) {
    const char *why = std::strerror(errno);
    complain("cannot open " + shown + ": " + why);
    return kIo;
  }
  // One buffer of fixed size, wiped before it goes: the file's text is key
  // material too.
  std::string text(kMaxKeyFile + 1, '\0');
  size_t len = 0;
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &text[len], text.size() - len);
    if (n < 0 && errno == EINTR) continue;
    // Saved now because close may change errno.
    if (n < 0) err = errno;
    if (n <= 0) break;
    len += static_cast<size_t>(n);
    // The buffer has one byte more than the limit, so filling it proves the file is too long,
    // while exactly 4096 bytes still pass.
    if (len == text.size()) break;
  }
  ::close(fd);
  int rc = kOk;
  std::string why;
  if (err != 0) {
    complain("cannot read " + shown + ": " + std::strerror(err));
    rc = kIo;
  } else if (len > kMaxKeyFile) {
    complain(shown + " is longer than " + std::to_string(kMaxKeyFile) +
             " bytes: not a key file");
    rc = kUsage;
  } else {
    // For a file of whitespace only, first reaches last and digits ends up empty.
    size_t first = 0, last = len;
    while (first < last && is_space(text[first])) ++first;
    while (last > first && is_space(text[last - 1])) --last;
    // Positions in messages count from the start of the file: after two leading spaces first is 2,
    // and a bad first digit is reported at position 3.
    std::string digits = text.substr(first, last - first);
    if (digits.empty()) {
      complain(shown + " holds no hex digits");
      rc = kUsage;
    } else if (!parse_hex(digits, out, &why, first + 1)) {
      complain("bad hex in " + shown + ": " + why);
      rc = kUsage;
    }
    wipe(&digits);
  }
  wipe(&text);
  return rc;
}

}  // namespace tool
