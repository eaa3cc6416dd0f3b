/* SPDX-License-Identifier: MIT */
/*
 * DES (FIPS 46-3) and triple DES (TDEA, NIST SP 800-67, EDE with three keys)
 * interface of libzyncipher: key setup with optional parity and weak-key
 * checks, single-block transforms, and CBC over any byte length.
 *
 * Legacy ciphers: DES (56-bit key) must not protect new data, and triple
 * DES is for legacy use only (NIST SP 800-131A); two-key and one-key
 * triple DES (k1 == k3, or all keys equal) are weaker still.  Unless the
 * library was built with ZYNCIPHER_CONSTANT_TIME (README "Security"), the
 * rounds look up des_SPtrans at addresses made of key and data bits, so
 * their timing can leak the key to code sharing the CPU's caches.
 * des_check_key is process-wide: set it before threads use the key setups.
 */
#ifndef ZYNCIPHER_DES_H
#define ZYNCIPHER_DES_H

#include <stdint.h>

#ifndef ZYNCIPHER_API
#if defined(__GNUC__)
#define ZYNCIPHER_API __attribute__((visibility("default")))
#else
#define ZYNCIPHER_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A key, IV or block: 8 bytes, the first holding bits 1..8 of FIPS 46-3.
 * No alignment needed; routines read and write it byte by byte. */
typedef uint8_t des_block[8];

/* Key schedule: words 0..31 hold the 16 round keys (round r in words 2r-2
 * and 2r-1); words 32..47 are reserved and never read or written. */
typedef uint32_t des_schedule[48];

/* When non-zero, des_set_key and des_key_sched check parity and weak keys.
 * 0 at load; the library never writes it; read without synchronisation, so
 * a program writes it only before other threads call des_set_key or
 * des_key_sched (a write while they run is a data race).  Code that must
 * not depend on it calls des_set_key_checked or des_set_key_unchecked. */
ZYNCIPHER_API extern int des_check_key;

/* Combined S-box and P permutation table of the round function: table k
 * (S-box S(k+1)) at des_SPtrans[k], entries in the round representation. */
ZYNCIPHER_API extern const uint32_t des_SPtrans[8][64];

/* Set each byte's low bit so that the byte has odd parity. */
ZYNCIPHER_API void des_set_odd_parity(des_block key);
ZYNCIPHER_API void des_fixup_key_parity(des_block key);

/* 1 when every byte has odd parity, else 0. */
ZYNCIPHER_API int des_check_key_parity(const des_block key);

/* 1 when key is, byte for byte, one of the 4 weak or 12 semi-weak keys in
 * odd-parity form, else 0. */
ZYNCIPHER_API int des_is_weak_key(const des_block key);

/* Computes the 32 round-key words; accepts every key (parity ignored). */
ZYNCIPHER_API void des_set_key_unchecked(const des_block key,
                                         des_schedule schedule);

/* 0 after writing the schedule; -1 bad parity, -2 weak or semi-weak key,
 * both leaving the schedule's words as they were. */
ZYNCIPHER_API int des_set_key_checked(const des_block key,
                                      des_schedule schedule);

/* des_set_key_checked when des_check_key is non-zero, otherwise
 * des_set_key_unchecked and 0. */
ZYNCIPHER_API int des_set_key(const des_block key, des_schedule schedule);
ZYNCIPHER_API int des_key_sched(const des_block key, des_schedule schedule);

/*
 * Word-level transforms on data[0..1]: block bytes 0..3 and 4..7, each
 * little-endian.  enc non-zero encrypts, 0 decrypts.
 *   des_encrypt:  IP, 16 rounds, FP.
 *   des_encrypt2: the 16 rounds only, on a block after IP (data[0] = R,
 *                 data[1] = L); the result is the preoutput R16 L16.
 *   des_encrypt3/des_decrypt3: EDE with ks1, ks2, ks3 / its inverse.
 */
ZYNCIPHER_API void des_encrypt(uint32_t data[2], const des_schedule ks,
                               int enc);
ZYNCIPHER_API void des_encrypt2(uint32_t data[2], const des_schedule ks,
                                int enc);
ZYNCIPHER_API void des_encrypt3(uint32_t data[2], const des_schedule ks1,
                                const des_schedule ks2,
                                const des_schedule ks3);
ZYNCIPHER_API void des_decrypt3(uint32_t data[2], const des_schedule ks1,
                                const des_schedule ks2,
                                const des_schedule ks3);

/* One DES operation on 8 bytes; input and output the same block or
 * disjoint (partly overlapping blocks are outside the contract). */
ZYNCIPHER_API void des_ecb_encrypt(const des_block input, des_block output,
                                   const des_schedule ks, int enc);

/*
 * CBC over length bytes (length >= 0).  Encryption reads length bytes and
 * writes length rounded up to a multiple of 8 (a final partial block is
 * zero-filled); decryption reads that rounded-up length and writes exactly
 * length bytes.  ivec is read first and receives the last ciphertext block
 * (unchanged when length is 0), so a message split into calls of multiples
 * of 8 bytes chains as one.  input and output the same buffer or
 * disjoint; partly overlapping buffers are outside the contract.
 */
ZYNCIPHER_API void des_ncbc_encrypt(const uint8_t *input, uint8_t *output,
                                    int32_t length,
                                    const des_schedule schedule,
                                    des_block ivec, int enc);
ZYNCIPHER_API void des_ede3_cbc_encrypt(const uint8_t *input, uint8_t *output,
                                        int32_t length,
                                        const des_schedule ks1,
                                        const des_schedule ks2,
                                        const des_schedule ks3,
                                        des_block ivec, int enc);

#ifdef __cplusplus
}
#endif

#endif /* ZYNCIPHER_DES_H */
