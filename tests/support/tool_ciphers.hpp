// SPDX-License-Identifier: MIT
// Test support for the zyncipher command's tests: every descriptor by its
// name for the tool with a key and an IV as hex, the command-line words
// for them, and what the library's front end gives in this process for the
// same bytes and grouping.
#ifndef ZYNCIPHER_TESTS_TOOL_CIPHERS_HPP
#define ZYNCIPHER_TESTS_TOOL_CIPHERS_HPP

#include <zyncipher/cipher.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/bytes.hpp"
#include "tests/support/descriptors.hpp"
#include "tests/support/stream.hpp"

namespace zyntool {

using zyntest::Bytes;

// A fixed byte pattern of n bytes.
inline Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 31 * i + (i >> 8));
  return b;
}

// A cipher for the tool: its name, its descriptor, a key and an IV as hex
// ("" when the cipher takes none: the null cipher, and ECB takes no IV),
// and whether its bytes depend on the update grouping (the AES CBC
// descriptors that restart the chain at every block call).
struct ToolCipher {
  std::string name;
  const CIPHER_Environ *(*environ)();
  std::string key, iv;
  bool restarts;
};

inline const std::vector<ToolCipher> &tool_ciphers() {
  static const std::vector<ToolCipher> all = [] {
    std::vector<ToolCipher> v;
    for (const zyntest::Descriptor &d : zyntest::kDescriptors) {
      const bool takes_iv = d.kind != zyntest::Kind::aes_ecb && d.kind != zyntest::Kind::null;
      v.push_back({d.tool, d.environ,
                   zyntest::to_hex(pattern(static_cast<size_t>(d.key_len), 0x2b)),
                   takes_iv ? zyntest::to_hex(pattern(static_cast<size_t>(d.iv_len), 0x10))
                            : "",
                   !zyntest::grouping_free(d.kind)});
    }
    return v;
  }();
  return all;
}

inline const ToolCipher &cipher(const char *name) {
  for (const ToolCipher &c : tool_ciphers()) {
    if (name == c.name) return c;
  }
  std::abort();
}

// "-c NAME [-K KEY] [-iv IV]".
inline std::vector<std::string> key_args(const ToolCipher &c) {
  std::vector<std::string> a = {"-c", c.name};
  if (!c.key.empty()) a.insert(a.end(), {"-K", c.key});
  if (!c.iv.empty()) a.insert(a.end(), {"-iv", c.iv});
  return a;
}

inline std::vector<std::string> with(std::vector<std::string> a,
                                     const std::vector<std::string> &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The library's front end in this process: CIPHER_Update calls of piece
// bytes (0: one call with all of it), then CIPHER_Final.  *ok reports
// whether every call succeeded.
inline Bytes api(const ToolCipher &c, int encrypt, const Bytes &in, size_t piece, bool *ok) {
  const Bytes key = zyntest::hex(c.key), iv = zyntest::hex(c.iv);
  std::vector<size_t> pieces;
  if (piece != 0) pieces.assign((in.size() + piece - 1) / piece, piece);
  const zyntest::Streamed r = zyntest::stream(c.environ(), key.empty() ? nullptr : key.data(),
                                              iv.empty() ? nullptr : iv.data(), encrypt, in,
                                              pieces);
  *ok = r.ok;
  return r.out;
}

}  // namespace zyntool

#endif
