// SPDX-License-Identifier: MIT
// Nettle through its public API, as a black box: AES with cbc_aes*_encrypt
// / cbc_decrypt, ECB as its plain multi-block calls, DES and DES3 with
// cbc_encrypt / cbc_decrypt.  Run with NETTLE_FAT_OVERRIDE=none for its
// portable (non AES-NI) code, which the harness arranges.
#include "bench.hpp"

#ifdef ZYN_BENCH_NETTLE
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/des.h>

#include <cstring>

namespace zbench {
namespace {

// Adapts Nettle to the benchmark's prepare and run pair. prepare stores the case, sets up one key
// context and points fn and fctx at the matching cipher; run then repeats the work from that
// shared state, so prepare must have returned true first. Key-setup cases store only the case, and
// run redoes the key schedule on each repetition. A new prepare replaces the previous case. Builds
// without ZYN_BENCH_NETTLE get a stub that offers nothing.
Case cur;
struct aes128_ctx a128;
struct aes192_ctx a192;
struct aes256_ctx a256;
struct des_ctx d1;
struct des3_ctx d3;
nettle_cipher_func *fn;
// Set together with fn, which reads the context as its own type; the contexts are static, so the
// pointer outlives prepare.
const void *fctx;

bool prepare(const Case &c) {
    cur = c;
    if (c.mode == Mode::key) return c.algo != Algo::tdes;
    // The msg- and blk- forms of the count command end here: false makes count_main report the
    // operation as not offered.
    if (c.iface == Iface::message || c.iface == Iface::blockops) return false;
    switch (c.algo) {
    case Algo::aes128:
        if (c.encrypt) aes128_set_encrypt_key(&a128, c.key);
        else aes128_set_decrypt_key(&a128, c.key);
        // The casts give the typed AES functions the void-pointer context form that cbc_encrypt
        // and cbc_decrypt expect.
        fn = c.encrypt ? reinterpret_cast<nettle_cipher_func *>(aes128_encrypt)
                       : reinterpret_cast<nettle_cipher_func *>(aes128_decrypt);
        fctx = &a128;
        return true;
    case Algo::aes192:
        if (c.encrypt) aes192_set_encrypt_key(&a192, c.key);
        else aes192_set_decrypt_key(&a192, c.key);
        fn = c.encrypt ? reinterpret_cast<nettle_cipher_func *>(aes192_encrypt)
                       : reinterpret_cast<nettle_cipher_func *>(aes192_decrypt);
        fctx = &a192;
        // ECB is accepted for AES-128 alone, matching the ECB entries in kOps.
        return c.mode == Mode::cbc;
    case Algo::aes256:
        if (c.encrypt) aes256_set_encrypt_key(&a256, c.key);
        else aes256_set_decrypt_key(&a256, c.key);
        fn = c.encrypt ? reinterpret_cast<nettle_cipher_func *>(aes256_encrypt)
                       : reinterpret_cast<nettle_cipher_func *>(aes256_decrypt);
        fctx = &a256;
        return c.mode == Mode::cbc;
    case Algo::des:
        // One DES schedule serves both directions, so only fn depends on c.encrypt.
        des_set_key(&d1, c.key);
        fn = c.encrypt ? reinterpret_cast<nettle_cipher_func *>(des_encrypt)
                       : reinterpret_cast<nettle_cipher_func *>(des_decrypt);
        fctx = &d1;
        return c.mode == Mode::cbc;
    case Algo::tdes:
        des3_set_key(&d3, c.key);
        fn = c.encrypt ? reinterpret_cast<nettle_cipher_func *>(des3_encrypt)
                       : reinterpret_cast<nettle_cipher_func *>(des3_decrypt);
        fctx = &d3;
        return c.mode == Mode::cbc;
    }
    return false;
}

void run_key(long reps) {
    for (long r = 0; r < reps; ++r) {
        switch (cur.algo) {
        case Algo::aes128:
            if (cur.encrypt) aes128_set_encrypt_key(&a128, cur.key);
            else aes128_set_decrypt_key(&a128, cur.key);
            break;
        case Algo::aes192:
            if (cur.encrypt) aes192_set_encrypt_key(&a192, cur.key);
            else aes192_set_decrypt_key(&a192, cur.key);
            break;
        case Algo::aes256:
            if (cur.encrypt) aes256_set_encrypt_key(&a256, cur.key);
            else aes256_set_decrypt_key(&a256, cur.key);
            break;
        case Algo::des: des_set_key(&d1, cur.key); break;
        case Algo::tdes: break;
        }
    }
}

void run(long reps) {
    if (cur.mode == Mode::key) {
        run_key(reps);
        return;
    }
    std::size_t n = padded_bytes(cur), bs = block_bytes(cur.algo);
    uint8_t iv[16];
    if (cur.mode == Mode::ecb) {
        for (long r = 0; r < reps; ++r) fn(fctx, n, cur.out, cur.in);
        return;
    }
    if (!cur.encrypt) {
        for (long r = 0; r < reps; ++r) {
            // The CBC calls leave the next chaining value in iv, so without a fresh copy the
            // second repetition would continue from the first.
            std::memcpy(iv, cur.iv, bs);
            cbc_decrypt(fctx, fn, bs, iv, n, cur.out, cur.in);
        }
        return;
    }
    for (long r = 0; r < reps; ++r) {
        std::memcpy(iv, cur.iv, bs);
        switch (cur.algo) {
        case Algo::aes128: cbc_aes128_encrypt(&a128, iv, n, cur.out, cur.in); break;
        case Algo::aes192: cbc_aes192_encrypt(&a192, iv, n, cur.out, cur.in); break;
        case Algo::aes256: cbc_aes256_encrypt(&a256, iv, n, cur.out, cur.in); break;
        // DES and 3DES take the generic path, with bs = 8 and the fn and fctx chosen by prepare.
        default: cbc_encrypt(fctx, fn, bs, iv, n, cur.out, cur.in); break;
        }
    }
}

}  // namespace

const Lib nettle = {"nettle", prepare, run};

}  // namespace zbench

#else

namespace zbench {
namespace {
// Returning false keeps the harness from calling run, while kLibs can still take the address of
// nettle.
bool prepare(const Case &) { return false; }
void run(long) {}
}  // namespace
const Lib nettle = {"nettle", prepare, run};
}  // namespace zbench

#endif
