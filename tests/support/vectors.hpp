// Test support: hex strings, NIST CAVP .rsp files, and where the public
// vector data lives.  Vector files are read at test time, never copied into
// the repository; a missing file skips the test with the reason, or fails
// it when ZYNCIPHER_REQUIRE_VECTORS is set (as CI does).
#ifndef ZYNCIPHER_TESTS_VECTORS_HPP
#define ZYNCIPHER_TESTS_VECTORS_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zyntest {

using Bytes = std::vector<uint8_t>;

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes an even-length hex string; spaces are ignored.
inline Bytes hex(std::string_view s) {
  Bytes out;
  int hi = -1;
  for (char c : s) {
    if (c == ' ') continue;
    const int d = hex_digit(c);
    if (d < 0) throw std::invalid_argument("bad hex: " + std::string(s));
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | d));
      hi = -1;
    }
  }
  if (hi >= 0) throw std::invalid_argument("odd hex: " + std::string(s));
  return out;
}

inline std::string to_hex(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string to_hex(const Bytes &b) { return to_hex(b.data(), b.size()); }

// One record of a CAVP response file: the fields between blank lines, and
// the [SECTION] it stands in (ENCRYPT, DECRYPT, ...).
struct RspRecord {
  std::string file;
  int line = 0;
  std::string section;
  std::map<std::string, std::string> fields;

  bool has(const std::string &k) const { return fields.count(k) != 0; }
  const std::string &at(const std::string &k) const {
    auto it = fields.find(k);
    if (it == fields.end()) throw std::out_of_range(k + " missing at " + where());
    return it->second;
  }
  Bytes bytes(const std::string &k) const { return hex(at(k)); }
  std::string where() const { return file + ":" + std::to_string(line); }
};

inline std::string trim(std::string s) {
  const char *ws = " \t\r\n";
  s.erase(0, s.find_first_not_of(ws));
  const auto e = s.find_last_not_of(ws);
  s.erase(e == std::string::npos ? 0 : e + 1);
  return s;
}

// Reads every record; "[X]" lines set the section of the records after
// them, "#" lines are comments.  Returns an empty list if the file is
// unreadable.
inline std::vector<RspRecord> read_rsp(const std::string &path) {
  std::vector<RspRecord> out;
  std::ifstream in(path);
  std::string line, section;
  RspRecord cur;
  int n = 0;
  auto flush = [&] {
    if (!cur.fields.empty()) out.push_back(cur);
    cur = RspRecord{};
  };
  while (std::getline(in, line)) {
    ++n;
    line = trim(line);
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      flush();
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (cur.fields.empty()) {
      cur.file = path;
      cur.line = n;
      cur.section = section;
    }
    cur.fields[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  flush();
  return out;
}

inline std::string env_or(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// NIST CAVP files of Debian's python3-cryptography-vectors package.
inline std::string cavp_dir() {
  return env_or("ZYNCIPHER_CAVP_DIR", ZYNCIPHER_CAVP_DIR);
}
// Other public vector data: the vectors folder beside the repository.
inline std::string shared_vectors_dir() {
  return env_or("ZYNCIPHER_SHARED_VECTORS", ZYNCIPHER_SHARED_VECTORS);
}

inline bool file_exists(const std::string &path) {
  return std::ifstream(path).good();
}

inline bool vectors_required() {
  return std::getenv("ZYNCIPHER_REQUIRE_VECTORS") != nullptr;
}

}  // namespace zyntest

// Skips the current test, loudly, when a vector file is missing; fails it
// instead when vectors are required.
#define ZYN_REQUIRE_FILE(path)                                              \
  do {                                                                      \
    const std::string zyn_path_ = (path);                                   \
    if (!zyntest::file_exists(zyn_path_)) {                                 \
      if (zyntest::vectors_required()) {                                    \
        FAIL() << "vector file missing (required): " << zyn_path_;          \
      }                                                                     \
      GTEST_SKIP() << "vector file missing, test skipped: " << zyn_path_    \
                   << " (install python3-cryptography-vectors or set "      \
                      "ZYNCIPHER_CAVP_DIR / ZYNCIPHER_SHARED_VECTORS)";     \
    }                                                                       \
  } while (0)

#endif
