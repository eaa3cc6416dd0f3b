// SPDX-License-Identifier: MIT
// Single-block DES and triple-DES (TDEA EDE, NIST SP 800-67) transforms on
// the two-word block form: IP and FP by exchange steps around the shared
// sixteen-round cores (FIPS 46-3).
#include "des/des_internal.hpp"

namespace zyncipher {
namespace des {
namespace {

// The block operation of the entry points below, out of line once.
__attribute__((noinline)) void crypt_data(uint32_t data[2], const Stages &s,
                                          bool enc) {
  uint32_t w0 = data[0], w1 = data[1];
  crypt_words(w0, w1, s, enc);
  data[0] = w0;
  data[1] = w1;
}

}  // namespace
}  // namespace des
}  // namespace zyncipher

using namespace zyncipher::des;

// see des.h
extern "C" void des_encrypt(uint32_t data[2], const des_schedule ks, int enc) {
  crypt_data(data, Stages{{ks, nullptr, nullptr}}, enc != 0);
}

// see des.h
extern "C" void des_encrypt2(uint32_t data[2], const des_schedule ks,
                             int enc) {
  const uint64_t r = stage(rotl32(data[0], 3), rotl32(data[1], 3), ks, enc != 0);
  data[0] = rotr32(hi32(r), 3);
  data[1] = rotr32(lo32(r), 3);
}

// see des.h
extern "C" void des_encrypt3(uint32_t data[2], const des_schedule ks1,
                             const des_schedule ks2, const des_schedule ks3) {
  crypt_data(data, Stages{{ks1, ks2, ks3}}, true);
}

// see des.h
extern "C" void des_decrypt3(uint32_t data[2], const des_schedule ks1,
                             const des_schedule ks2, const des_schedule ks3) {
  crypt_data(data, Stages{{ks3, ks2, ks1}}, false);
}

// see des.h
extern "C" void des_ecb_encrypt(const des_block input, des_block output,
                                const des_schedule ks, int enc) {
  // Both words are read before any byte is written: in place is safe.
  uint32_t data[2] = {load32_le(input), load32_le(input + 4)};
  crypt_data(data, Stages{{ks, nullptr, nullptr}}, enc != 0);
  store32_le(output, data[0]);
  store32_le(output + 4, data[1]);
}
