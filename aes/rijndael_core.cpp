// SPDX-License-Identifier: MIT
// The exported Rijndael core (FIPS-197): key expansion (5.2), conversion
// to the schedule of the equivalent inverse cipher (5.3.5), and the
// one-block transforms (5.1, 5.3.5), each through the engine that serves
// the round count (engine_select.hpp).
#include <string.h>

#include <zyncipher/rijndael.h>

#include "aes/engine_select.hpp"
#include "cipher/wipe.hpp"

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
