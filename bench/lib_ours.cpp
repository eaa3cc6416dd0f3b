// SPDX-License-Identifier: MIT
// libzyncipher driven through its public interfaces, as a caller links it:
// the Rijndael and DES interfaces directly (block), or the streaming front
// end (stream, message).
#include <cstring>

#include "bench.hpp"
#include "zyncipher/cipher.h"

namespace zbench {
namespace {

// One prepared case; two slots, so that a front-end row can time the block
// interface beside it in the same interleaved rounds.
struct Slot {
    Case cur;
    // The AES block interface uses this key schedule and the cipher_state below; DES uses sched,
    // and the front end keeps its state in ctx.
    rijndael_keyState key_state;
    rijndael_cipherState cipher_state;
    // DES fills only the first schedule, 3DES all three.
    des_schedule sched[3];
    CIPHER_Context ctx;
};
Slot slots[2];

int aes_bits(Algo a) { return static_cast<int>(key_bytes(a) * 8); }

// The mode matters only for AES-128; the other algorithms have one descriptor each here, so
// prepare must turn their ECB cases away first.
const CIPHER_Environ *environ_of(const Case &c) {
    switch (c.algo) {
    case Algo::aes128: return c.mode == Mode::ecb ? AES128_ECB_Environ() : AES128_Environ();
    case Algo::aes192: return AES192_Environ();
    case Algo::aes256: return AES256_Environ();
    case Algo::des: return DES_Environ();
    case Algo::tdes: return DES3_Environ();
    }
    return nullptr;
}

bool is_aes(Algo a) { return a != Algo::des && a != Algo::tdes; }

bool prepare(Slot &sl, const Case &c) {
    Case &cur = sl.cur;
    cur = c;
    // Nothing is scheduled yet: run_key does that work itself, inside the timed loop.
    if (c.mode == Mode::key)
        return c.algo != Algo::tdes;
    if (c.iface != Iface::block) {
        if (c.mode == Mode::ecb && c.algo != Algo::aes128) return false;
        // Binds descriptor, key, IV and direction to ctx. Stream runs rely on this, as they later
        // pass neither key nor descriptor.
        return CIPHER_Init(&sl.ctx, environ_of(c), c.key, c.iv, c.encrypt ? 1 : 0) == 1;
    }
    if (is_aes(c.algo)) {
        int dir = c.encrypt ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT;
        // The two calls report success differently: rijndael_makeKey with 0, rijndael_cipherInit
        // with 1.
        if (rijndael_makeKey(&sl.key_state, dir, aes_bits(c.algo), c.key) != 0) return false;
        int mode = c.mode == Mode::ecb ? RIJNDAEL_MODE_ECB : RIJNDAEL_MODE_CBC;
        return rijndael_cipherInit(&sl.cipher_state, mode, c.iv) == 1;
    }
    if (c.mode != Mode::cbc) return false;
    // Each DES key takes 8 bytes, so 3DES reads c.key at offsets 0, 8 and 16.
    for (int i = 0; i < (c.algo == Algo::tdes ? 3 : 1); ++i)
        des_set_key_unchecked(c.key + 8 * i, sl.sched[i]);
    return true;
}

void run_key(Slot &sl, long reps) {
    const Case &cur = sl.cur;
    // The DES schedule does not depend on direction, which run_block passes with each cipher call
    // instead.
    if (cur.algo == Algo::des) {
        for (long r = 0; r < reps; ++r) des_set_key_unchecked(cur.key, sl.sched[0]);
        return;
    }
    int dir = cur.encrypt ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT;
    int bits = aes_bits(cur.algo);
    for (long r = 0; r < reps; ++r) rijndael_makeKey(&sl.key_state, dir, bits, cur.key);
}

void run_stream(Slot &sl, long reps) {
    const Case &cur = sl.cur;
    CIPHER_Context &ctx = sl.ctx;
    // A message run hands over descriptor, key and direction each time, so key setup is part of
    // its cost. A stream run passes null, null and -1, which makes CIPHER_Init keep what prepare
    // bound.
    const CIPHER_Environ *env = cur.iface == Iface::message ? environ_of(cur) : nullptr;
    const uint8_t *key = cur.iface == Iface::message ? cur.key : nullptr;
    int dir = cur.iface == Iface::message ? (cur.encrypt ? 1 : 0) : -1;
    // Decrypting reads the ciphertext of the padded message.
    int inl = static_cast<int>(cur.encrypt ? cur.len : padded_bytes(cur));
    for (long r = 0; r < reps; ++r) {
        int n = 0, m = 0;
        // The null IV asks for a restart from the one stored by prepare; CIPHER_Init also clears
        // buffered, so no repetition inherits a partial block.
        CIPHER_Init(&ctx, env, key, nullptr, dir);
        CIPHER_Update(&ctx, cur.out, &n, cur.in, inl);
        // Final writes directly after the n bytes that Update produced.
        CIPHER_Final(&ctx, cur.out + n, &m);
    }
}

// The process calls of run_stream's message, without Init, Update and
// Final: the whole blocks in one call, then one padding block (encrypting:
// a prepared one; decrypting: the ciphertext's last block).
void run_blockops(Slot &sl, long reps) {
    const Case &cur = sl.cur;
    CIPHER_Context &ctx = sl.ctx;
    const CIPHER_Environ *env = environ_of(cur);
    const int bs = static_cast<int>(block_bytes(cur.algo));
    const int len = static_cast<int>(cur.len);
    uint8_t pad[16];
    // A whole-block message is padded with one full block whose bytes all equal the block size: 8
    // bytes of 8 for DES, 16 bytes of 16 for AES.
    std::memset(pad, bs, sizeof pad);
    const uint8_t *last = cur.encrypt ? pad : cur.in + len;
    for (long r = 0; r < reps; ++r) {
        // An empty message consists of the padding block alone.
        if (len > 0) env->process(&ctx, cur.out, cur.in, len);
        env->process(&ctx, cur.out + len, last, bs);
    }
}

void run_block(Slot &sl, long reps) {
    const Case &cur = sl.cur;
    int len = static_cast<int>(cur.len);
    if (is_aes(cur.algo)) {
        if (cur.encrypt)
            for (long r = 0; r < reps; ++r)
                rijndael_blockEncrypt(&sl.cipher_state, &sl.key_state, cur.in, len * 8, cur.out);
        else
            for (long r = 0; r < reps; ++r)
                rijndael_blockDecrypt(&sl.cipher_state, &sl.key_state, cur.in, len * 8, cur.out);
        return;
    }
    des_block iv;
    int enc = cur.encrypt ? 1 : 0;
    if (cur.algo == Algo::des) {
        for (long r = 0; r < reps; ++r) {
            // The DES calls update iv in place, so each repetition needs its own copy to start the
            // same chain.
            std::memcpy(iv, cur.iv, 8);
            des_ncbc_encrypt(cur.in, cur.out, len, sl.sched[0], iv, enc);
        }
    } else {
        for (long r = 0; r < reps; ++r) {
            std::memcpy(iv, cur.iv, 8);
            des_ede3_cbc_encrypt(cur.in, cur.out, len, sl.sched[0], sl.sched[1], sl.sched[2], iv, enc);
        }
    }
}

void run(Slot &sl, long reps) {
    // Mode is tested first because key cases also carry Iface::block and would otherwise reach
    // run_block.
    if (sl.cur.mode == Mode::key)
        run_key(sl, reps);
    else if (sl.cur.iface == Iface::block)
        run_block(sl, reps);
    else if (sl.cur.iface == Iface::blockops)
        run_blockops(sl, reps);
    else
        run_stream(sl, reps);
}

// The slot number is fixed at compile time, since the Lib callbacks have no parameter to carry it.
template <int N> bool prepare_slot(const Case &c) { return prepare(slots[N], c); }
template <int N> void run_slot(long reps) { run(slots[N], reps); }

}  // namespace

// prepare_input also uses this entry to make padded ciphertext, which overwrites slot 0; the case
// to be measured must therefore be prepared afterwards.
const Lib ours = {"ours", prepare_slot<0>, run_slot<0>};
// Has its own slot, so preparing it leaves the front-end case in slot 0 intact.
const Lib ours_block = {"ours-block", prepare_slot<1>, run_slot<1>};

}  // namespace zbench
