// Hex, input and output helpers of the command.
#include "tool/util.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tool {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_std_stream(const std::string &path) {
  return path.empty() || path == "-";
}

}  // namespace

bool parse_hex(const std::string &text, Bytes *out, std::string *why) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (digit_value(text[i]) < 0) {
      *why = "'" + std::string(1, text[i]) + "' at position " +
             std::to_string(i + 1) + " is not a hex digit";
      return false;
    }
  }
  if (text.size() % 2 != 0) {
    *why = "odd number of hex digits (" + std::to_string(text.size()) + ")";
    return false;
  }
  for (size_t i = 0; i < text.size(); i += 2) {
    out->push_back(static_cast<uint8_t>(digit_value(text[i]) << 4 |
                                        digit_value(text[i + 1])));
  }
  return true;
}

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
  std::fprintf(stderr, "zyncipher: %s\n", message.c_str());
}

bool read_all(const std::string &path, Bytes *out) {
  const bool std_in = is_std_stream(path);
  std::FILE *f = std_in ? stdin : std::fopen(path.c_str(), "rb");
  const std::string shown = std_in ? "standard input" : "'" + path + "'";
  if (f == nullptr) {
    complain("cannot open " + shown + ": " + std::strerror(errno));
    return false;
  }
  out->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    out->insert(out->end(), chunk, chunk + n);
  }
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  if (!std_in) std::fclose(f);
  if (failed) {
    complain("cannot read " + shown + ": " + std::strerror(err));
    return false;
  }
  return true;
}

bool write_all(const std::string &path, const Bytes &data) {
  if (is_std_stream(path)) {
    if ((!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) !=
                              data.size()) ||
        std::fflush(stdout) != 0) {
      complain(std::string("cannot write standard output: ") +
               std::strerror(errno));
      return false;
    }
    return true;
  }
  // A fresh temporary name beside the destination ("x" refuses to reuse
  // an existing file), so the rename stays within one file system.
  std::string tmp;
  std::FILE *f = nullptr;
  for (int i = 0; i < 100 && f == nullptr; ++i) {
    tmp = path + ".zyncipher-tmp" + (i ? std::to_string(i) : "");
    f = std::fopen(tmp.c_str(), "wbx");
    if (f == nullptr && errno != EEXIST) break;
  }
  if (f == nullptr) {
    complain("cannot create '" + tmp + "': " + std::strerror(errno));
    return false;
  }
  bool ok = data.empty() ||
            std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fflush(f) == 0 && ok;
  const int err = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(tmp.c_str());
    complain("cannot write '" + tmp + "': " + std::strerror(err));
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int rerr = errno;
    std::remove(tmp.c_str());
    complain("cannot rename '" + tmp + "' to '" + path +
             "': " + std::strerror(rerr));
    return false;
  }
  return true;
}

bool parse_count(const std::string &text, long lo, long hi, long *out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace tool
