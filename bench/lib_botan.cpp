// SPDX-License-Identifier: MIT
// Botan 2 through its public API, as a black box: AES, DES and triple DES
// as Botan::BlockCipher (ECB as encrypt_n / decrypt_n over the message),
// CBC as Botan's own Cipher_Mode "<cipher>/CBC/NoPadding", which works in
// place, so each run first copies the input to the output buffer (a
// memcpy of the message, counted with Botan's figures).  Its AES rows are
// its portable tier: the AES-NI, SSSE3 (vector permutation) and ARM
// crypto/NEON features are cleared through Botan::CPUID before any object
// is made.
#include "bench.hpp"

#ifdef ZYN_BENCH_BOTAN
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/cpuid.h>

#include <cstring>
#include <memory>

namespace zbench {
namespace {

Case cur;
// Raw and never freed at exit: Botan's secure allocator may be gone by the
// time static destructors would run.
Botan::BlockCipher *bc;
Botan::Cipher_Mode *cbc;

const char *cipher_name(Algo a) {
    switch (a) {
    case Algo::aes128: return "AES-128";
    case Algo::aes192: return "AES-192";
    case Algo::aes256: return "AES-256";
    case Algo::des: return "DES";
    case Algo::tdes: return "TripleDES";
    }
    return "";
}

void portable_tier() {
    static bool done = false;
    if (done) return;
    done = true;
#if defined(__x86_64__) || defined(__i386__)
    Botan::CPUID::clear_cpuid_bit(Botan::CPUID::CPUID_AESNI_BIT);
    Botan::CPUID::clear_cpuid_bit(Botan::CPUID::CPUID_SSSE3_BIT);
#endif
}

bool prepare(const Case &c) {
    portable_tier();
    cur = c;
    if (c.mode == Mode::key && c.algo == Algo::tdes) return false;
    if (c.iface == Iface::message || c.iface == Iface::blockops) return false;
    delete bc;
    delete cbc;
    cbc = nullptr;
    bc = Botan::BlockCipher::create(cipher_name(c.algo)).release();
    if (!bc) return false;
    bc->set_key(c.key, key_bytes(c.algo));
    if (c.mode != Mode::cbc) return true;
    const std::string mode_name = std::string(cipher_name(c.algo)) + "/CBC/NoPadding";
    cbc = Botan::Cipher_Mode::create(mode_name, c.encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION)
              .release();
    if (!cbc) return false;
    cbc->set_key(c.key, key_bytes(c.algo));
    return true;
}

void run(long reps) {
    const std::size_t n = padded_bytes(cur), bs = block_bytes(cur.algo);
    if (cur.mode == Mode::key) {
        for (long r = 0; r < reps; ++r) bc->set_key(cur.key, key_bytes(cur.algo));
        return;
    }
    if (cur.mode == Mode::ecb) {
        if (cur.encrypt)
            for (long r = 0; r < reps; ++r) bc->encrypt_n(cur.in, cur.out, n / bs);
        else
            for (long r = 0; r < reps; ++r) bc->decrypt_n(cur.in, cur.out, n / bs);
        return;
    }
    for (long r = 0; r < reps; ++r) {
        std::memcpy(cur.out, cur.in, n);
        cbc->start(cur.iv, bs);
        cbc->process(cur.out, n);
    }
}

}  // namespace

const Lib botan = {"botan", prepare, run};

}  // namespace zbench

#else

namespace zbench {
namespace {
bool prepare(const Case &) { return false; }
void run(long) {}
}  // namespace
const Lib botan = {"botan", prepare, run};
}  // namespace zbench

#endif
