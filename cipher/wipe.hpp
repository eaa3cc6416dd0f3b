// SPDX-License-Identifier: MIT
// Clearing what a call kept of a key or of its data on the stack: named
// buffers (wipe), and the frames of the functions it called, where the
// compiler spilled registers that no code can name (wipe_stack).  Shared by
// the AES and DES families.
#ifndef ZYNCIPHER_CIPHER_WIPE_HPP
#define ZYNCIPHER_CIPHER_WIPE_HPP

#include <stddef.h>
#include <string.h>

namespace zyncipher {

// Zeroes n bytes at p.  A buffer about to go out of scope is dead to the
// compiler, which may drop the stores; the empty asm, which may read the
// memory at p, keeps them.
inline void wipe(void *p, size_t n) {
  memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Zeroes the Depth bytes of stack just below the caller's frame, where the
// frames of the functions it has called, and that have returned, lay:
// called once at the end of a call, after the work, it clears their locals
// and spilled registers at once.  Depth must cover what those functions
// reach, return addresses and saved registers included (unoptimised and
// sanitizer builds reach further).  Out of line, so that its array lies
// there, and without AddressSanitizer's instrumentation, which would leave
// the red zones around the array unwritten.
template <size_t Depth>
__attribute__((noinline, no_sanitize_address)) void wipe_stack() {
  unsigned char frame[Depth];
  wipe(frame, sizeof frame);
}

// wipe_stack in the constant-time build, nothing in the default one.  The
// constant-time build promises that no secret outlives a call, on the stack
// included; the default build clears the buffers it names (wipe) and leaves
// what the compiler spilled to be overwritten by the caller's next calls,
// as it leaves the table engine's lookups to the cache: clearing hundreds
// of bytes would cost a key setup half as much again.
template <size_t Depth>
inline void wipe_stack_if_constant_time() {
#ifdef ZYNCIPHER_CONSTANT_TIME
  wipe_stack<Depth>();
#endif
}

}  // namespace zyncipher

#endif
