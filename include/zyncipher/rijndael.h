/* SPDX-License-Identifier: MIT */
/*
 * Rijndael (AES, FIPS-197) interface of libzyncipher: key expansion and
 * one-block transforms, key and cipher instances, ECB/CBC/CFB-1 over whole
 * blocks (NIST SP 800-38A) and padded ECB/CBC (PKCS #7 block padding).
 *
 * Without AES instructions (and unless the library was built with
 * ZYNCIPHER_CONSTANT_TIME, see README "Security") the transforms look up
 * tables at addresses made of key and data bytes: code sharing the CPU's
 * caches (another process or VM) can learn key bits from their timing.
 * Nothing here authenticates data: CBC ciphertext can
 * be altered undetected, and a correct padding check does not prove the
 * right key.  Never reuse a key with the same IV for different messages.
 * Every routine is re-entrant; prepared instances may be shared for reading
 * by any number of threads.
 */
#ifndef ZYNCIPHER_RIJNDAEL_H
#define ZYNCIPHER_RIJNDAEL_H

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

/* Key instance directions (rijndael_keyState.direction). */
#define RIJNDAEL_KEY_ENCRYPT 0
#define RIJNDAEL_KEY_DECRYPT 1

/* Modes of operation (rijndael_cipherState.mode). */
#define RIJNDAEL_MODE_ECB 1
#define RIJNDAEL_MODE_CBC 2
#define RIJNDAEL_MODE_CFB1 3

/* Status codes; every other result is a non-negative success value.
 * -6 and -7 are not assigned. */
#define RIJNDAEL_ERR_KEY_DIRECTION (-1)
#define RIJNDAEL_ERR_KEY_LENGTH (-2)
#define RIJNDAEL_ERR_NO_KEY (-3)
#define RIJNDAEL_ERR_MODE (-4)
#define RIJNDAEL_ERR_STATE (-5)
#define RIJNDAEL_ERR_DATA (-8)

#define RIJNDAEL_MAX_ROUNDS 14
#define RIJNDAEL_MAX_KEY_BYTES 68

/*
 * Round-key array: 15 round keys of 16 bytes, 240 bytes, word-aligned.
 * The bytes are in FIPS-197 order on every host: byte 16*r + 4*j + i is
 * row i of column j of round key r (key-schedule word w[4r + j]).  It is
 * declared as words only for alignment; read it as bytes.
 */
typedef uint32_t rijndael_roundKeys[4 * (RIJNDAEL_MAX_ROUNDS + 1)];

/* Key instance: an AES key prepared for one direction. */
typedef struct rijndael_keyState {
    uint8_t direction;     /* RIJNDAEL_KEY_ENCRYPT or RIJNDAEL_KEY_DECRYPT */
    int32_t keyBits;       /* 128, 192 or 256 */
    uint8_t keyBytes[RIJNDAEL_MAX_KEY_BYTES]; /* raw key, first keyBits/8 bytes */
    int32_t rounds;        /* keyBits / 32 + 6 */
    rijndael_roundKeys roundKeys; /* rounds + 1 valid round keys */
} rijndael_keyState;

/* Cipher instance: a mode and the IV every call starts its chain from. */
typedef struct rijndael_cipherState {
    uint8_t mode;   /* RIJNDAEL_MODE_ECB, _CBC or _CFB1 */
    uint8_t iv[16];
} rijndael_cipherState;

/*
 * Core functions; all four return 0.  AES uses rounds = 10, 12 or 14 (keys
 * of 16, 24 or 32 bytes).  Other counts never touch memory outside the
 * 240-byte array and the 16-byte blocks: rijndaelKeySched expands rounds
 * 7..14 (rounds - 6 key columns; for 7 the last constant is x^30 = 0x39)
 * and writes nothing otherwise;
 * rijndaelKeyEncToDec converts only when 2 <= rounds <= 14 and otherwise
 * leaves the array unchanged; the block transforms run rounds 1..14 as
 * given and write 16 zero bytes for any other count.
 */

/* Expands rounds - 6 key columns (4*(rounds-6) bytes at key, not written)
 * into round keys 0..rounds of rk.  Bytes behind them are left untouched. */
ZYNCIPHER_API int rijndaelKeySched(const uint8_t *key, rijndael_roundKeys rk,
                                   int rounds);

/* Converts an encryption schedule in place into the schedule of FIPS-197's
 * equivalent inverse cipher (InvMixColumns on round keys 1..rounds-1).
 * Call it exactly once per schedule. */
ZYNCIPHER_API int rijndaelKeyEncToDec(rijndael_roundKeys rk, int rounds);

/* Transform one 16-byte block; in and out the same buffer or disjoint
 * (partly overlapping blocks are outside the contract), no alignment is
 * needed.  Decrypt takes the converted schedule. */
ZYNCIPHER_API int rijndael_Encrypt(const uint8_t in[16], uint8_t out[16],
                                   const rijndael_roundKeys rk, int rounds);
ZYNCIPHER_API int rijndael_Decrypt(const uint8_t in[16], uint8_t out[16],
                                   const rijndael_roundKeys rk, int rounds);

/*
 * Prepares key for direction (0 encrypt, 1 decrypt) from keyBits/8 raw
 * bytes at keyMaterial, or from key->keyBytes when keyMaterial is NULL.
 * Returns 0, or RIJNDAEL_ERR_NO_KEY (key NULL), RIJNDAEL_ERR_KEY_DIRECTION
 * (record untouched), RIJNDAEL_ERR_KEY_LENGTH (only direction written).
 */
ZYNCIPHER_API int rijndael_makeKey(rijndael_keyState *key, int direction,
                                   int keyBits, const uint8_t *keyMaterial);

/* Sets mode and the 16-byte IV (all zero when iv is NULL).  Returns 1, or
 * RIJNDAEL_ERR_MODE with the record untouched.  cipher must not be NULL. */
ZYNCIPHER_API int rijndael_cipherInit(rijndael_cipherState *cipher, int mode,
                                      const uint8_t *iv);

/*
 * ECB, CBC or CFB-1 over inputBits / 128 whole blocks (length in BITS; the
 * rest is ignored).  Every call restarts the chain from cipher->iv; neither
 * instance is written.  Returns the number of bits processed, 0 when there
 * is nothing to do, or RIJNDAEL_ERR_STATE (NULL instance, key prepared for
 * the other direction, unknown mode) with the output untouched.  CFB-1
 * decryption uses a key prepared for encryption (one prepared for
 * decryption is refused).  input and output the same buffer or disjoint;
 * partly overlapping buffers are outside the contract.
 * The restart makes CBC ciphertext depend on the split into calls (through
 * the AES descriptors on the update grouping, their decrypting side holding
 * a block back): decrypt with the encryptor's split, or one call per message
 * on each side (README "Interoperability rules"; zyncipher dec
 * --enc-update-size).
 */
ZYNCIPHER_API int rijndael_blockEncrypt(const rijndael_cipherState *cipher,
                                        const rijndael_keyState *key,
                                        const uint8_t *input, int inputBits,
                                        uint8_t *output);
ZYNCIPHER_API int rijndael_blockDecrypt(const rijndael_cipherState *cipher,
                                        const rijndael_keyState *key,
                                        const uint8_t *input, int inputBits,
                                        uint8_t *output);

/*
 * Padded ECB or CBC over inputBytes (length in BYTES); every CBC call starts
 * from cipher->iv, and neither instance is written.
 * Encryption appends 1..16 bytes of PKCS #7 padding and writes
 * 16 * (inputBytes / 16 + 1) bytes, returning that count.  It returns 0 and
 * writes nothing for a NULL input or inputBytes <= 0, and RIJNDAEL_ERR_DATA
 * with nothing written when inputBytes > INT_MAX - 16 (the count would not
 * be an int).
 * Decryption takes a multiple of 16 bytes and returns the plaintext length
 * (at most inputBytes - 1), 0 for a NULL input or inputBytes <= 0, or
 * RIJNDAEL_ERR_DATA for a length that is not a multiple of 16 (nothing
 * written) or bad padding (a last byte of 0 or above 16, or padding bytes
 * that differ from it; the blocks before the last are then written).
 * Both return RIJNDAEL_ERR_STATE, with nothing written, for a NULL
 * instance, a key prepared for the other direction or a mode other than
 * ECB and CBC.  input and output the same buffer (holding the longer of
 * the two lengths) or disjoint; partly overlapping buffers are outside the
 * contract.  A CBC message split over calls restarts from cipher->iv in
 * each, like the block operations above: decrypt it with the same split, or
 * make it one call on each side (README "Interoperability rules";
 * zyncipher dec --enc-update-size).
 */
ZYNCIPHER_API int rijndael_padEncrypt(const rijndael_cipherState *cipher,
                                      const rijndael_keyState *key,
                                      const uint8_t *input, int inputBytes,
                                      uint8_t *output);
ZYNCIPHER_API int rijndael_padDecrypt(const rijndael_cipherState *cipher,
                                      const rijndael_keyState *key,
                                      const uint8_t *input, int inputBytes,
                                      uint8_t *output);

#ifdef __cplusplus
}
#endif

#endif /* ZYNCIPHER_RIJNDAEL_H */
