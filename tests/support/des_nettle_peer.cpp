// Nettle's DES and triple DES through its public API, in a file of their
// own: Nettle's header maps des_encrypt and des_set_key to its own names,
// which would collide with this library's.
#include "support/des_nettle_peer.hpp"

#include <nettle/cbc.h>
#include <nettle/des.h>

namespace zynpeer {

void nettle_des3_cbc(const uint8_t key[24], uint8_t iv[8], const uint8_t *in,
                     uint8_t *out, size_t length, bool encrypt) {
  struct des3_ctx ctx;
  nettle_des3_set_key(&ctx, key);  // 0 for weak keys; the schedule is set
  if (encrypt) {
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func *>(nettle_des3_encrypt),
                DES3_BLOCK_SIZE, iv, length, out, in);
  } else {
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func *>(nettle_des3_decrypt),
                DES3_BLOCK_SIZE, iv, length, out, in);
  }
}

void nettle_des_ecb(const uint8_t key[8], const uint8_t *in, uint8_t *out,
                    size_t length, bool encrypt) {
  struct des_ctx ctx;
  nettle_des_set_key(&ctx, key);
  if (encrypt) {
    nettle_des_encrypt(&ctx, length, out, in);
  } else {
    nettle_des_decrypt(&ctx, length, out, in);
  }
}

}  // namespace zynpeer
