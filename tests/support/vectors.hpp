// SPDX-License-Identifier: MIT
// Test kit, vector data: NIST CAVP .rsp files and where the vector files
// live.  The Monte Carlo files and Wycheproof's aes_cbc_pkcs5_test.json
// are part of the repository (tests/vectors); the CAVP known-answer and
// multi-block files come from Debian's python3-cryptography-vectors.  A
// missing file fails the test that needs it, with what to do about it.
#ifndef ZYNCIPHER_TESTS_SUPPORT_VECTORS_HPP
#define ZYNCIPHER_TESTS_SUPPORT_VECTORS_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/bytes.hpp"

namespace zyntest {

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

inline bool file_exists(const std::string &path) {
  return std::ifstream(path).good();
}

// The cryptography_vectors folder of python3-cryptography-vectors, as found
// at configure time; the environment variable ZYNCIPHER_CAVP_DIR overrides
// it.
inline std::string cavp_dir() {
  const char *v = std::getenv("ZYNCIPHER_CAVP_DIR");
  return v != nullptr && *v != '\0' ? v : ZYNCIPHER_CAVP_DIR;
}

// A file of that package, e.g. cavp_file("ciphers/AES/ECB/ECBGFSbox128.rsp").
inline std::string cavp_file(const std::string &rel) { return cavp_dir() + "/" + rel; }

// A file committed under tests/vectors, e.g. repo_file("cavp-mct/TCBCMonte1.rsp").
inline std::string repo_file(const std::string &rel) {
  return std::string(ZYNCIPHER_VECTORS_DIR) + "/" + rel;
}

// Success when the file can be read; otherwise a failure that says where it
// comes from.  Use as ASSERT_TRUE(zyntest::have_cavp_file(path)).
inline ::testing::AssertionResult have_cavp_file(const std::string &path) {
  if (file_exists(path)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "vector file missing: " << path
         << "\nThe NIST CAVP files come from Debian's python3-cryptography-vectors: "
            "install it (apt-get install python3-cryptography-vectors) and configure "
            "again, or point ZYNCIPHER_CAVP_DIR (a CMake cache variable, or the "
            "environment when the tests run) at its cryptography_vectors folder.";
}

inline ::testing::AssertionResult have_repo_file(const std::string &rel) {
  const std::string path = repo_file(rel);
  if (file_exists(path)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "vector file missing: " << path << "\nIt is part of the repository: tests/vectors/"
         << rel << " is missing from this checkout.";
}

}  // namespace zyntest

#endif
