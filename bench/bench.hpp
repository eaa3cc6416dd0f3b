// SPDX-License-Identifier: MIT
// Benchmark harness of libzyncipher: the operations measured and the small
// interface through which the harness drives this library and its peers.
// Each library lives in its own translation unit, because the peers'
// headers rename names (des_encrypt, des_set_key) that ours also declares.
#ifndef ZYNCIPHER_BENCH_HPP
#define ZYNCIPHER_BENCH_HPP

#include <cstddef>
#include <cstdint>

namespace zbench {

enum class Algo { aes128, aes192, aes256, des, tdes };
enum class Mode { cbc, ecb, key };

// How a message reaches the cipher.  block: the family's own interface
// (rijndael_blockEncrypt, des_ncbc_encrypt, ...).  stream: the front end
// re-initialised with the prepared key (CIPHER_Init with NULL key), one
// CIPHER_Update of the message, CIPHER_Final.  message: the same with the
// key given again to CIPHER_Init, i.e. a whole message from a raw key.
// blockops: the descriptor's block operations alone, as the front end
// calls them for the same message (process over the message's whole
// blocks, then over the padding block), through the descriptor's record:
// what stream costs beyond them is the front end's own work.
// Peers run their plain CBC or ECB over the padded length for stream.
enum class Iface { block, stream, message, blockops };

struct Case {
    Algo algo;
    Mode mode;
    bool encrypt;
    Iface iface;
    std::size_t len;     // message bytes (0 for key setup)
    const uint8_t *key;  // 32 bytes
    const uint8_t *iv;   // 16 bytes
    const uint8_t *in;   // len + 16 bytes
    uint8_t *out;        // len + 16 bytes
};

// One implementation.  prepare() keys it for the case (false: not
// offered); run(reps) performs the case's operation reps times.  Only one
// case is prepared per library at a time.
struct Lib {
    const char *name;
    bool (*prepare)(const Case &c);
    void (*run)(long reps);
};

inline std::size_t block_bytes(Algo a) {
    return (a == Algo::des || a == Algo::tdes) ? 8 : 16;
}

inline std::size_t key_bytes(Algo a) {
    switch (a) {
    case Algo::aes128: return 16;
    case Algo::aes192: return 24;
    case Algo::aes256: return 32;
    case Algo::des: return 8;
    case Algo::tdes: return 24;
    }
    return 0;
}

// Bytes a peer transforms for the case: the message, plus the padding
// block that the front end adds (encrypting) or strips (decrypting).
inline std::size_t padded_bytes(const Case &c) {
    return c.iface == Iface::block ? c.len : c.len + block_bytes(c.algo);
}

extern const Lib ours;
extern const Lib ours_block;  // a second instance of ours
extern const Lib nettle;   // prepare() always fails when built without it
extern const Lib mbedtls;  // likewise
extern const Lib botan;    // likewise

}  // namespace zbench

#endif
