/* SPDX-License-Identifier: MIT */
/*
 * Streaming front end of libzyncipher: one interface for every cipher of
 * the library, with block buffering and block padding.  Callers allocate
 * CIPHER_Context themselves; its layout is part of the ABI.
 *
 * Confidentiality only: no cipher here authenticates its data.  A
 * successful CIPHER_Final on decryption proves neither the right key nor
 * the grouping the data was encrypted with (about 1 wrong key in 256
 * passes the padding check), and CBC ciphertext can be altered undetected.
 * Threads: a context belongs to one thread at a time; the descriptors are
 * constant and shared freely.  See rijndael.h and des.h on timing.
 * Also here, for every program: the library's self-test and its version.
 */
#ifndef ZYNCIPHER_CIPHER_H
#define ZYNCIPHER_CIPHER_H

#include <stdint.h>

#include "des.h"
#include "rijndael.h"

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

typedef struct CIPHER_Context CIPHER_Context;

/*
 * Constant cipher descriptor, returned by the *_Environ functions.  A
 * program may define its own and bind it with CIPHER_Init: 1 <= block_size
 * <= 16 (partial_block holds one block), 0 <= iv_len <= 16, init and
 * process not NULL; its operations may use working_iv and algorithm_state,
 * and process must also work in place (CIPHER_Final passes out equal to
 * in).  It must stay valid and unchanged while a context is bound to it.
 */
typedef struct CIPHER_Environ {
    int32_t block_size; /* bytes; data reaches process in whole blocks */
    int32_t key_len;    /* key bytes CIPHER_Init passes on */
    int32_t iv_len;     /* IV bytes the init operation copies */
    uint32_t flags;     /* 0; not read */
    /* (context, key or NULL, IV or NULL, direction 1/0/-1); non-zero = ok */
    int (*init)(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv,
                int direction);
    /* (context, out, in, len): len a positive multiple of block_size bytes,
     * out equal to in or disjoint from it; non-zero = ok */
    int (*process)(CIPHER_Context *ctx, uint8_t *out, const uint8_t *in,
                   int len);
    /* optional; called by CIPHER_Cleanup before the wipe */
    int (*cleanup)(CIPHER_Context *ctx);
} CIPHER_Environ;

/* Cipher-specific part of a context. */
typedef union CIPHER_AlgorithmState {
    struct {
        rijndael_keyState key_state;
        rijndael_cipherState cipher_state;
    } aes;
    des_schedule schedules[3];
} CIPHER_AlgorithmState;

/*
 * Caller-owned streaming context (656 bytes on 32-bit ARM), in any storage.
 * It needs no zeroing before its first CIPHER_Init when that call names a
 * descriptor, a key, an IV (for a cipher that has one) and a direction of
 * 0 or 1; zero it (or CIPHER_Cleanup it) before a first call of any other
 * kind.  It holds no pointer but environ, which points at a constant
 * descriptor, so a plain copy (memcpy, struct assignment) is a second,
 * independent context at the same point of the same stream: a way to fork
 * a stream or to restart from a saved state.  Wipe every copy with
 * CIPHER_Cleanup: each holds the key schedule.
 */
struct CIPHER_Context {
    const CIPHER_Environ *environ; /* bound descriptor, NULL = unbound */
    int32_t encrypt;               /* non-zero encrypts, 0 decrypts */
    int32_t buffered;              /* valid bytes in partial_block */
    uint8_t initial_iv[16];        /* IV as last given to CIPHER_Init */
    uint8_t working_iv[16];        /* chaining value of the block operation */
    uint8_t partial_block[16];     /* pending input / held-back block */
    uint32_t reserved[2];          /* never used */
    int32_t key_len;               /* copies of the descriptor's fields */
    int32_t iv_len;
    int32_t block_size_min4;       /* block_size, at least 4 */
    CIPHER_AlgorithmState algorithm_state;
};

/*
 * Binds ctx to environ (NULL keeps the bound one) and calls its init with
 * key and iv (NULL keeps the prepared key / the IV given last).  direction:
 * 1 encrypts, 0 decrypts, -1 keeps the current direction, anything else is
 * 1.  Empties the block buffer.  Returns 1, or 0 when no descriptor is
 * bound or init fails.
 */
ZYNCIPHER_API int CIPHER_Init(CIPHER_Context *ctx, const CIPHER_Environ *environ,
                              const uint8_t *key, const uint8_t *iv,
                              int direction);

/* Runs the descriptor's cleanup (if any), then zeroes the whole context.
 * Returns 1, or 0 without wiping when cleanup fails. */
ZYNCIPHER_API int CIPHER_Cleanup(CIPHER_Context *ctx);

/* The descriptor's key length in bytes. */
ZYNCIPHER_API int CIPHER_keylen(const CIPHER_Environ *environ);

/*
 * Streams inl >= 0 bytes; writes at most inl + block_size - 1 bytes to out
 * and their number to *outl.  Whole blocks go to the block operation (one
 * call for a block completed from buffered bytes, one for the run of
 * further whole blocks); the rest waits in the context.  Decrypting, while
 * the data received so far ends on a block boundary, its last complete
 * block is held back for CIPHER_Final (and goes through when more data
 * arrives).  out and in must be disjoint, or equal while nothing is
 * buffered; partly overlapping buffers are outside the contract.
 * AES CBC ciphertext depends on the grouping into updates (the AES block
 * operation restarts its chain at every call; decrypting holds a block
 * back): decrypt in the encryptor's grouping, or with one update per
 * message on each side (README "Interoperability rules"; zyncipher dec
 * --enc-update-size).
 * Returns 1.  Returns 0 with *outl = 0, nothing written and the context
 * unchanged when ctx is unbound, when inl is negative or when the bytes
 * buffered plus inl exceed INT_MAX.  Returns 0 when the block operation
 * fails; *outl then counts the bytes of the calls that succeeded, and the
 * context needs CIPHER_Init.
 */
ZYNCIPHER_API int CIPHER_Update(CIPHER_Context *ctx, uint8_t *out, int *outl,
                                const uint8_t *in, int inl);

/*
 * Ends the message, writing at most block_size bytes.  Block size 1: writes
 * nothing and returns 1 with *outl = 0.
 * Encrypting: pads the last block with n bytes of value n (1 <= n <=
 * block_size) and encrypts it; returns 1 with *outl = block_size, or 0
 * with *outl not written when the block operation fails.
 * Decrypting: decrypts the held block, checks and strips the padding (a
 * last byte n with 1 <= n <= block_size, and n bytes of value n); returns 1
 * with *outl = block_size - n, or 0 with *outl = 0 when there is no held
 * block (no data, or a length that is not a multiple of block_size), when
 * the padding is wrong (a last byte of 0 included) or when the block
 * operation fails.
 * An unbound ctx returns 0 with *outl = 0.  Call CIPHER_Init before the
 * next message.
 */
ZYNCIPHER_API int CIPHER_Final(CIPHER_Context *ctx, uint8_t *out, int *outl);

/* Descriptors: each returns the same constant record on every call.
 * AES128/192/256_Environ (CBC): the chain restarts at every block call and
 * decrypting holds a block back, so the ciphertext depends on the update
 * grouping: decrypt in the encryptor's grouping, or one update per message
 * on each side (README "Interoperability rules"; zyncipher dec
 * --enc-update-size).  DES, triple DES and ECB do not depend on it. */
ZYNCIPHER_API const CIPHER_Environ *NULL_Environ(void);
ZYNCIPHER_API const CIPHER_Environ *AES128_Environ(void);
ZYNCIPHER_API const CIPHER_Environ *AES128_ECB_Environ(void);
ZYNCIPHER_API const CIPHER_Environ *AES192_Environ(void);
ZYNCIPHER_API const CIPHER_Environ *AES256_Environ(void);
/*
 * AES-128/192/256 in CBC mode with the chain carried from one block
 * operation to the next in working_iv, as DES_Environ does: the output of
 * any update grouping is CBC (SP 800-38A) over the message padded as above
 * (PKCS #7), so any grouping decrypts any other, and other CBC
 * implementations read it.  Records as for AES128_Environ, AES192_Environ
 * and AES256_Environ (block 16, key 16, 24 or 32, IV 16), whose bytes these
 * share only for messages under 16 bytes.
 */
ZYNCIPHER_API const CIPHER_Environ *AES128_CHAINED_Environ(void);
ZYNCIPHER_API const CIPHER_Environ *AES192_CHAINED_Environ(void);
ZYNCIPHER_API const CIPHER_Environ *AES256_CHAINED_Environ(void);
ZYNCIPHER_API const CIPHER_Environ *DES_Environ(void);
ZYNCIPHER_API const CIPHER_Environ *DES3_Environ(void);

/*
 * Self-test: published known answers run through the exported functions,
 * in three groups, in this order; the first group that fails ends the run.
 *   ZYNCIPHER_SELFTEST_AES        FIPS-197 C.1-C.3 (key schedule, both
 *       directions), SP 800-38A F.2.1/F.2.2 CBC and F.3.1 CFB-1 (both
 *       directions) through the Rijndael interface;
 *   ZYNCIPHER_SELFTEST_DES        SP 800-20 Tables 1 and 2 and FIPS 81 ECB
 *       (both directions), FIPS 81 CBC with its chaining value, triple DES
 *       CAVP TCBCMMT3 (both directions) through the DES interface;
 *   ZYNCIPHER_SELFTEST_FRONT_END  a padded round trip through every
 *       descriptor, and the CBC examples above through AES128_Environ,
 *       AES128_CHAINED_Environ and DES_Environ (in two updates each,
 *       the chain carried from one into the other) and DES3_Environ.
 * Returns ZYNCIPHER_SELFTEST_OK (0) when all pass, else the number of the
 * first failing group; the numbers stay as they are.  Constant data and the
 * caller's stack only (on 32-bit ARM about 1.5 KiB, 2 KiB in the
 * constant-time build, the ciphers' own use included); no I/O, no
 * allocation; re-entrant.
 */
#define ZYNCIPHER_SELFTEST_OK 0
#define ZYNCIPHER_SELFTEST_AES 1
#define ZYNCIPHER_SELFTEST_DES 2
#define ZYNCIPHER_SELFTEST_FRONT_END 3
ZYNCIPHER_API int zyncipher_selftest(void);

/* The library's version, "MAJOR.MINOR.PATCH" (e.g. "0.1.0"): a constant
 * string, the same on every call. */
ZYNCIPHER_API const char *zyncipher_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ZYNCIPHER_CIPHER_H */
