// SPDX-License-Identifier: MIT
// mbed TLS through its public API, as a black box.  AES uses the software
// block functions mbedtls_internal_aes_encrypt / _decrypt with CBC and ECB
// written around them here (mbedtls_aes_crypt_cbc would take AES-NI); DES
// and triple DES use mbedtls_des_crypt_cbc / mbedtls_des3_crypt_cbc.
#include "bench.hpp"

#ifdef ZYN_BENCH_MBEDTLS
#include <mbedtls/aes.h>
#include <mbedtls/des.h>

#include <cstring>

namespace zbench {
namespace {

// Runs one benchmark case at a time against contexts held at file scope. prepare() stores the case
// and, unless key setup is itself the operation measured, keys the one context its algorithm uses.
// run() takes everything else from that stored case, so it relies on a prepare() that returned
// true. AES chaining is done by the two helpers here, while DES and triple DES leave it to the
// library.
Case cur;
mbedtls_aes_context aes;
mbedtls_des_context d1;
mbedtls_des3_context d3;

bool is_aes(Algo a) { return a != Algo::des && a != Algo::tdes; }

// Direction is fixed here, since each context holds either an encryption or a decryption schedule.
// AES takes the length in bits: 24 key bytes become 192.
bool set_key(const Case &c) {
    if (is_aes(c.algo)) {
        unsigned bits = static_cast<unsigned>(key_bytes(c.algo) * 8);
        return (c.encrypt ? mbedtls_aes_setkey_enc(&aes, c.key, bits)
                          : mbedtls_aes_setkey_dec(&aes, c.key, bits)) == 0;
    }
    if (c.algo == Algo::des)
        return (c.encrypt ? mbedtls_des_setkey_enc(&d1, c.key)
                          : mbedtls_des_setkey_dec(&d1, c.key)) == 0;
    return (c.encrypt ? mbedtls_des3_set3key_enc(&d3, c.key)
                      : mbedtls_des3_set3key_dec(&d3, c.key)) == 0;
}

bool prepare(const Case &c) {
    cur = c;
    mbedtls_aes_init(&aes);
    mbedtls_des_init(&d1);
    mbedtls_des3_init(&d3);
    // Returns before keying because run() then repeats set_key() as the measured work.
    if (c.mode == Mode::key) return c.algo != Algo::tdes;
    if (c.iface == Iface::message || c.iface == Iface::blockops) return false;
    // Keeps DES out of ECB: run() tests for ECB only in its AES branch, so a DES case would be
    // processed as CBC.
    if (c.mode == Mode::ecb && c.algo != Algo::aes128) return false;
    return set_key(c);
}

void aes_cbc_encrypt(std::size_t n, uint8_t iv[16]) {
    const uint8_t *in = cur.in, *prev = iv;
    uint8_t *out = cur.out;
    unsigned char blk[16];
    for (std::size_t off = 0; off < n; off += 16) {
        for (std::size_t i = 0; i < 16; ++i) blk[i] = static_cast<unsigned char>(in[off + i] ^ prev[i]);
        mbedtls_internal_aes_encrypt(&aes, blk, out + off);
        // The next block chains from the ciphertext just written to the output.
        prev = out + off;
    }
}

// Chains from the input ciphertext, so input and output must be separate buffers; in place, the
// next block's chaining value would already be overwritten. n must be a multiple of 16.
void aes_cbc_decrypt(std::size_t n, const uint8_t iv[16]) {
    const uint8_t *in = cur.in, *prev = iv;
    uint8_t *out = cur.out;
    for (std::size_t off = 0; off < n; off += 16) {
        mbedtls_internal_aes_decrypt(&aes, in + off, out + off);
        for (std::size_t i = 0; i < 16; ++i) out[off + i] = static_cast<uint8_t>(out[off + i] ^ prev[i]);
        prev = in + off;
    }
}

void run(long reps) {
    if (cur.mode == Mode::key) {
        for (long r = 0; r < reps; ++r) set_key(cur);
        return;
    }
    // A 64-byte AES message gives 64 bytes for block, 80 for stream.
    std::size_t n = padded_bytes(cur);
    uint8_t iv[16];
    if (is_aes(cur.algo)) {
        if (cur.mode == Mode::ecb) {
            for (long r = 0; r < reps; ++r)
                for (std::size_t off = 0; off < n; off += 16) {
                    if (cur.encrypt) mbedtls_internal_aes_encrypt(&aes, cur.in + off, cur.out + off);
                    else mbedtls_internal_aes_decrypt(&aes, cur.in + off, cur.out + off);
                }
            return;
        }
        for (long r = 0; r < reps; ++r) {
            std::memcpy(iv, cur.iv, 16);
            if (cur.encrypt) aes_cbc_encrypt(n, iv);
            else aes_cbc_decrypt(n, iv);
        }
        return;
    }
    int mode = cur.encrypt ? MBEDTLS_DES_ENCRYPT : MBEDTLS_DES_DECRYPT;
    for (long r = 0; r < reps; ++r) {
        // Reloaded for each repetition because the library's CBC calls update the IV in place.
        std::memcpy(iv, cur.iv, 8);
        if (cur.algo == Algo::des) mbedtls_des_crypt_cbc(&d1, mode, n, iv, cur.in, cur.out);
        else mbedtls_des3_crypt_cbc(&d3, mode, n, iv, cur.in, cur.out);
    }
}

}  // namespace

const Lib mbedtls = {"mbedtls", prepare, run};

}  // namespace zbench

#else

namespace zbench {
namespace {
// Returning false reports every case as not offered, so the empty run() has nothing to do.
bool prepare(const Case &) { return false; }
void run(long) {}
}  // namespace
const Lib mbedtls = {"mbedtls", prepare, run};
}  // namespace zbench

#endif
