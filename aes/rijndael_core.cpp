// SPDX-License-Identifier: MIT
// Rijndael core (FIPS-197): key expansion (5.2), conversion to the
// schedule of the equivalent inverse cipher (5.3.5), and the one-block
// transforms (5.1, 5.3.5) through the shared mode loops.
#include <string.h>

#include "aes/aes_engine.hpp"
#include "aes/aes_internal.hpp"
#include "aes/key_expansion.hpp"
#include "cipher/wipe.hpp"

namespace zyncipher {
namespace aes {
namespace {

// SubWord(RotWord(w)) and SubWord(w) of FIPS-197 5.2 on column words, by
// S-box lookups, for the shared key expansion.
struct TableSub {
  static uint32_t sub_rot_word(uint32_t w) {
    return static_cast<uint32_t>(kSbox[b1(w)]) |
           static_cast<uint32_t>(kSbox[b2(w)]) << 8 |
           static_cast<uint32_t>(kSbox[b3(w)]) << 16 |
           static_cast<uint32_t>(kSbox[b0(w)]) << 24;
  }
  static uint32_t sub_word(uint32_t w) {
    return static_cast<uint32_t>(kSbox[b0(w)]) |
           static_cast<uint32_t>(kSbox[b1(w)]) << 8 |
           static_cast<uint32_t>(kSbox[b2(w)]) << 16 |
           static_cast<uint32_t>(kSbox[b3(w)]) << 24;
  }
};

}  // namespace

// see aes_internal.hpp.  Out of line, like every engine's key operations,
// so that the stack it uses lies below the frames of the key setups.
ZYN_AES_OUTLINE void table_expand(const uint8_t *key, uint32_t *rk, int rounds) {
  expand_key<TableSub>(key, rk, rounds);
}

// see aes_internal.hpp
// GCC's vectoriser turns the column loop into SSE2 code that gathers the 16
// table words lane by lane, about 22 instructions per column on x86-64
// against 11 for the scalar loop; keep it scalar.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
ZYN_AES_OUTLINE void table_enc_to_dec(uint32_t *rk, int rounds) {
  if (rounds < 2 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  uint32_t *k = rk + 4;
  uint32_t *const end = rk + 4 * rounds;
  for (; k != end; ++k) {
    const uint32_t c = rk_word(k, 0);
    rk_set(k, 0,
           kInvMix[0][b0(c)] ^ kInvMix[1][b1(c)] ^ kInvMix[2][b2(c)] ^
               kInvMix[3][b3(c)]);
  }
}

// see aes_internal.hpp
void key_sched(const uint8_t *key, uint32_t *rk, int rounds) {
  const Engine *hw = hardware_engine(rounds);
  (hw != nullptr ? hw->expand : ZYN_AES_SOFT(expand))(key, rk, rounds);
}

// see aes_internal.hpp
void key_enc_to_dec(uint32_t *rk, int rounds) {
  const Engine *hw = hardware_engine(rounds);
  (hw != nullptr ? hw->enc_to_dec : ZYN_AES_SOFT(enc_to_dec))(rk, rounds);
}

// see aes_internal.hpp
void key_sched_dec(const uint8_t *key, uint32_t *rk, int rounds) {
  const Engine *hw = hardware_engine(rounds);
  if (hw != nullptr && hw->expand_dec != nullptr) {
    hw->expand_dec(key, rk, rounds);
    return;
  }
  key_sched(key, rk, rounds);
  key_enc_to_dec(rk, rounds);
}

}  // namespace aes
}  // namespace zyncipher

using namespace zyncipher::aes;

// see rijndael.h
extern "C" int rijndaelKeySched(const uint8_t *key, rijndael_roundKeys rk,
                                int rounds) {
  key_sched(key, rk, rounds);
  zyncipher::wipe_stack_if_constant_time<kKeySetupStack>();
  return 0;
}

// see rijndael.h
extern "C" int rijndaelKeyEncToDec(rijndael_roundKeys rk, int rounds) {
  key_enc_to_dec(rk, rounds);
  zyncipher::wipe_stack_if_constant_time<kKeySetupStack>();
  return 0;
}

// see rijndael.h
extern "C" int rijndael_Encrypt(const uint8_t in[16], uint8_t out[16],
                                const rijndael_roundKeys rk, int rounds) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) {
    memset(out, 0, 16);
    return 0;
  }
  encrypt_run(rk, rounds, nullptr, in, 1, out);
  return 0;
}

// see rijndael.h
extern "C" int rijndael_Decrypt(const uint8_t in[16], uint8_t out[16],
                                const rijndael_roundKeys rk, int rounds) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) {
    memset(out, 0, 16);
    return 0;
  }
  decrypt_run(rk, rounds, nullptr, in, 1, out);
  return 0;
}
