// Single-block DES and triple-DES (TDEA EDE, NIST SP 800-67) transforms on
// the two-word block form: IP and FP by exchange steps, sixteen rounds of
// eight des_SPtrans lookups each (FIPS 46-3).
#include "des/des_internal.hpp"

using namespace zyncipher::des;

// see des.h
extern "C" void des_encrypt(uint32_t data[2], const des_schedule ks, int enc) {
  uint32_t w0 = data[0], w1 = data[1];
  if (enc) {
    crypt_block<true>(w0, w1, ks);
  } else {
    crypt_block<false>(w0, w1, ks);
  }
  data[0] = w0;
  data[1] = w1;
}

// see des.h
extern "C" void des_encrypt2(uint32_t data[2], const des_schedule ks,
                             int enc) {
  uint32_t x = rotl32(data[0], 3), y = rotl32(data[1], 3);
  if (enc) {
    rounds<true>(x, y, ks);
  } else {
    rounds<false>(x, y, ks);
  }
  data[0] = rotr32(y, 3);
  data[1] = rotr32(x, 3);
}

// see des.h
extern "C" void des_encrypt3(uint32_t data[2], const des_schedule ks1,
                             const des_schedule ks2, const des_schedule ks3) {
  uint32_t w0 = data[0], w1 = data[1];
  ede3_encrypt(w0, w1, ks1, ks2, ks3);
  data[0] = w0;
  data[1] = w1;
}

// see des.h
extern "C" void des_decrypt3(uint32_t data[2], const des_schedule ks1,
                             const des_schedule ks2, const des_schedule ks3) {
  uint32_t w0 = data[0], w1 = data[1];
  ede3_decrypt(w0, w1, ks1, ks2, ks3);
  data[0] = w0;
  data[1] = w1;
}

// see des.h
extern "C" void des_ecb_encrypt(const des_block input, des_block output,
                                const des_schedule ks, int enc) {
  // Both words are read before any byte is written: in place is safe.
  uint32_t w0 = load32_le(input), w1 = load32_le(input + 4);
  if (enc) {
    crypt_block<true>(w0, w1, ks);
  } else {
    crypt_block<false>(w0, w1, ks);
  }
  store32_le(output, w0);
  store32_le(output + 4, w1);
}
