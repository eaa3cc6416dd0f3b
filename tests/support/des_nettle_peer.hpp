// Nettle as a black-box peer for cross-checks (see des_nettle_peer.cpp).
#ifndef ZYNCIPHER_TESTS_DES_NETTLE_PEER_HPP
#define ZYNCIPHER_TESTS_DES_NETTLE_PEER_HPP

#include <cstddef>
#include <cstdint>

namespace zynpeer {

// Triple-DES (EDE, keys k1 k2 k3) CBC over whole blocks; iv is updated.
void nettle_des3_cbc(const uint8_t key[24], uint8_t iv[8], const uint8_t *in,
                     uint8_t *out, size_t length, bool encrypt);
// Single DES, ECB over whole blocks.
void nettle_des_ecb(const uint8_t key[8], const uint8_t *in, uint8_t *out,
                    size_t length, bool encrypt);

}  // namespace zynpeer

#endif
