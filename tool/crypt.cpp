// SPDX-License-Identifier: MIT
// zyncipher enc / dec: a message of any length, a chunk at a time, with
// the bytes a device program gets from CIPHER_Init, CIPHER_Update in the
// chosen grouping and CIPHER_Final.  Standard AES CBC (the chained
// descriptors), DES, triple DES, ECB and the null cipher go through the
// front end itself: their bytes do not depend on the grouping.  The other
// AES CBC descriptors restart their chain at every block-operation call,
// so their bytes do; they run through the Rijndael interface with the
// front end's call boundaries replayed from the byte counts (grouping.hpp),
// which is what lets the default grouping, the whole input as one update,
// stream.
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <zyncipher/rijndael.h>

#include "cipher/padding.hpp"
#include "tool/ciphers.hpp"
#include "tool/commands.hpp"
#include "tool/grouping.hpp"
#include "tool/io.hpp"
#include "tool/util.hpp"

namespace tool {
namespace {

// Inputs from this size on get a progress line (standard error a terminal).
constexpr uint64_t kProgressFrom = uint64_t{64} << 20;

void print_help(bool encrypt) {
  const char *verb = encrypt ? "enc" : "dec";
  std::printf(
      "usage: zyncipher %s -c CIPHER [-K HEX | --key-file FILE]\n"
      "                     [-iv HEX | --iv-file FILE] [-in FILE] [-out FILE]\n"
      "                     [--update-size N%s] [-q]\n\n"
      "%s the input (-in, default standard input) with the\n"
      "streaming front end of libzyncipher and writes the result (-out,\n"
      "default standard output), 64 KiB at a time: memory use does not grow\n"
      "with the input, which may be of any size.\n\n"
      "  -c CIPHER         one of: %s\n"
      "  -K HEX            key: 16, 24 or 32 bytes (AES), 8 (DES), 24 (DES3,\n"
      "                    keys 1, 2, 3); null takes none\n"
      "  -iv HEX           IV: 16 bytes (AES CBC), 8 (DES); ECB and null take none\n"
      "  --key-file FILE   the key as hex in FILE (whitespace around it, a final\n"
      "                    newline included, is ignored); excludes -K\n"
      "  --iv-file FILE    the IV as hex in FILE; excludes -iv\n"
      "  -in FILE          input, '-' for standard input\n"
      "  -out FILE         output, '-' for standard output\n"
      "  --update-size N   replay CIPHER_Update calls of N bytes (default: one\n"
      "                    call with all of the input), then CIPHER_Final\n",
      verb, encrypt ? "" : " | --enc-update-size N",
      encrypt ? "Encrypts, with block padding," : "Decrypts, checking the padding,",
      cipher_names(28, 20).c_str());
  if (!encrypt) {
    std::printf(
        "  --enc-update-size N\n"
        "                    decrypt what was encrypted in updates of N bytes:\n"
        "                    for aes-128-cbc, aes-192-cbc and aes-256-cbc,\n"
        "                    restarts the chain where the encrypting side's\n"
        "                    block calls began (the other ciphers do not\n"
        "                    depend on the grouping)\n");
  }
  std::printf(
      "  -q                no progress line (one is shown on standard error\n"
      "                    when it is a terminal and the input is 64 MiB or more)\n"
      "\n"
      "Keys: -K and -iv are visible to every user of the machine while the\n"
      "command runs (ps, /proc/PID/cmdline) and stay in shell histories; give\n"
      "secrets with --key-file and --iv-file, in files of mode 0600.\n"
      "\n"
      "Output: a regular file named by -out (new, existing, or reached through\n"
      "a symbolic link, which stays a link) is written to a temporary file of\n"
      "mode 0600, .NAME.zyncipher-XXXXXX in its directory, flushed to disk\n"
      "(fsync) and renamed over it only when the whole message succeeded and\n"
      "the name still leads to the file it led to at the start (else exit\n"
      "code 2, the name left as it is).  It keeps what cp keeps: an existing\n"
      "file's mode and POSIX ACL and, where permitted, owner and group (else\n"
      "the group alone; else the group loses its access); set-user-ID and\n"
      "set-group-ID only with owner and group kept.  A new file gets 0666\n"
      "less the umask.  The directory must be writable; hard links to the old\n"
      "file keep the old contents.  On failure, or on a signal that ends the\n"
      "command (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,\n"
      "SIGPIPE; a file-size limit fails the write), the temporary file is\n"
      "removed and the name keeps what it had: only SIGKILL or a power cut\n"
      "can leave the temporary file, an incomplete output to delete.\n"
      "Anything that is not a regular file (a character or block device, a\n"
      "FIFO) is opened and written in place, never replaced.\n"
      "Standard output, a device or a FIFO receives the result in pieces of\n"
      "64 KiB as it is made; when the message fails at the end (bad padding),\n"
      "the last piece is not written, and a message and a non-zero exit code\n"
      "say so: what was written before is not to be used.\n"
      "\n"
      "aes-128-cbc, aes-192-cbc and aes-256-cbc restart their chain at every\n"
      "block-operation call, so their ciphertext depends on how the data was\n"
      "grouped into updates.  aes-128-cbc-standard, aes-192-cbc-standard and\n"
      "aes-256-cbc-standard carry the chain, as DES and triple DES do: whatever\n"
      "the grouping, they give textbook CBC (SP 800-38A) with PKCS #7 padding,\n"
      "which other CBC implementations read.  ECB has no chain.\n");
  if (!encrypt) {
    std::printf(
        "\nThe format has no integrity check: exit code 0 does not prove that\n"
        "the key, the IV or the grouping were right (about one wrong key in 256\n"
        "passes the padding check).\n");
  }
  std::printf("\n%s", kExitCodesHelp);
}

struct Options {
  const Cipher *cipher = nullptr;
  bool have_key = false, have_iv = false;
  std::string key_from, iv_from;  // the option that gave them
  Bytes key, iv;
  std::string in = "-", out = "-";
  long update_size = 0;      // 0: the whole input in one update
  long enc_update_size = 0;  // dec only: grouping of the encrypting side
  bool quiet = false;
  ~Options() {
    wipe(&key);
    wipe(&iv);
  }
};

int parse(bool encrypt, int argc, char **argv, Options *o, bool *help) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      *help = true;
      return kOk;
    }
    if (a == "-q") {
      o->quiet = true;
      continue;
    }
    const bool takes_value = a == "-c" || a == "-K" || a == "-iv" ||
                             a == "--key-file" || a == "--iv-file" ||
                             a == "-in" || a == "-out" ||
                             a == "--update-size" ||
                             (!encrypt && a == "--enc-update-size");
    if (!takes_value) {
      complain("unknown option '" + a + "' (see zyncipher " +
               (encrypt ? "enc" : "dec") + " --help)");
      return kUsage;
    }
    if (i + 1 >= argc) {
      complain("option " + a + " needs a value");
      return kUsage;
    }
    std::string v = argv[++i];
    std::string why;
    if (a == "-c") {
      o->cipher = find_cipher(v);
      if (o->cipher == nullptr) {
        complain("unknown cipher '" + v + "'; known ciphers: " + cipher_names());
        return kUsage;
      }
    } else if (a == "-K" || a == "-iv" || a == "--key-file" ||
               a == "--iv-file") {
      const bool is_key = a == "-K" || a == "--key-file";
      std::string &from = is_key ? o->key_from : o->iv_from;
      if (!from.empty() && from != a) {
        complain(from + " and " + a + " exclude each other");
        return kUsage;
      }
      from = a;
      Bytes *dst = is_key ? &o->key : &o->iv;
      wipe(dst);
      if (a[1] == '-') {
        const int rc = read_hex_file(a, v, dst);
        if (rc != kOk) return rc;
      } else {
        const bool ok = parse_hex(v, dst, &why);
        wipe(&v);
        if (!ok) {
          complain("bad hex in " + a + ": " + why);
          return kUsage;
        }
      }
      (is_key ? o->have_key : o->have_iv) = true;
    } else if (a == "-in") {
      o->in = v;
    } else if (a == "-out") {
      o->out = v;
    } else {
      long *dst = a == "--update-size" ? &o->update_size : &o->enc_update_size;
      if (!parse_count(v, 1, INT_MAX, dst)) {
        complain(a + " takes a byte count from 1 to " +
                 std::to_string(INT_MAX) + ", not '" + v + "'");
        return kUsage;
      }
    }
  }
  return kOk;
}

std::string byte_count(long n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes") + " (" +
         std::to_string(2 * n) + " hex digits)";
}

// Checks the key and IV against the descriptor's lengths.
int check_key_iv(const Options &o) {
  const Cipher &c = *o.cipher;
  const CIPHER_Environ *env = c.environ();
  const long key_len = CIPHER_keylen(env);
  if (key_len == 0) {
    if (o.have_key) {
      complain(std::string(c.name) + " takes no key; drop " + o.key_from);
      return kUsage;
    }
  } else if (!o.have_key) {
    complain(std::string("missing key: ") + c.name +
             " needs -K or --key-file with " + byte_count(key_len));
    return kUsage;
  } else if (static_cast<long>(o.key.size()) != key_len) {
    complain(std::string("wrong key length for ") + c.name + ": expected " +
             byte_count(key_len) + ", got " +
             byte_count(static_cast<long>(o.key.size())));
    return kUsage;
  }
  const long iv_len = env->iv_len;
  if (!c.uses_iv) {
    if (o.have_iv) {
      complain(std::string(c.name) + " uses no IV; drop " + o.iv_from);
      return kUsage;
    }
  } else if (!o.have_iv) {
    complain(std::string("missing IV: ") + c.name +
             " needs -iv or --iv-file with " + byte_count(iv_len));
    return kUsage;
  } else if (static_cast<long>(o.iv.size()) != iv_len) {
    complain(std::string("wrong IV length for ") + c.name + ": expected " +
             byte_count(iv_len) + ", got " +
             byte_count(static_cast<long>(o.iv.size())));
    return kUsage;
  }
  return kOk;
}

// grouping: the cipher's bytes depend on the update grouping (aes-*-cbc).
int bad_decrypt(uint64_t in_len, int bs, bool grouping) {
  if (in_len == 0) {
    complain("bad decrypt: the input is empty");
  } else if (in_len % static_cast<uint64_t>(bs) != 0) {
    complain("bad decrypt: the input is " + std::to_string(in_len) +
             " bytes, not a multiple of the " + std::to_string(bs) +
             "-byte block");
  } else {
    complain(std::string("bad decrypt: the padding of the last block is wrong "
                         "(wrong key or IV, damaged data") +
             (grouping ? ", or a different update grouping)" : ")"));
  }
  return kBadDecrypt;
}

// One message, fed a chunk at a time.  feed takes up to kChunk bytes and
// passes what it makes to the output; finish ends the message after total
// bytes of input.  Both return kOk, or an exit code after complaining.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual int feed(const uint8_t *in, size_t n, Output *out) = 0;
  virtual int finish(uint64_t total, Output *out) = 0;
};

// The front end, as a device program drives it: CIPHER_Update calls of
// update bytes (0: as the chunks come, which for these ciphers gives the
// bytes of a single update).  Updates are cut at the chunk ends too; no
// descriptor here depends on that.
class FrontEnd : public Engine {
 public:
  FrontEnd(const Options &o, bool encrypt, int *rc)
      : encrypt_(encrypt), update_(static_cast<uint64_t>(o.update_size)) {
    std::memset(&ctx_, 0, sizeof ctx_);
    const CIPHER_Environ *env = o.cipher->environ();
    bs_ = env->block_size;
    if (!CIPHER_Init(&ctx_, env, o.have_key ? o.key.data() : nullptr,
                     o.have_iv ? o.iv.data() : nullptr, encrypt ? 1 : 0)) {
      complain("CIPHER_Init failed");
      *rc = kFailed;
    }
  }
  ~FrontEnd() override {
    CIPHER_Cleanup(&ctx_);
    wipe(made_, sizeof made_);
  }

  int feed(const uint8_t *in, size_t n, Output *out) override {
    while (n > 0) {
      size_t piece = n;
      if (update_ > 0 && update_ - pos_ % update_ < piece) {
        piece = static_cast<size_t>(update_ - pos_ % update_);
      }
      int made = 0;
      if (!CIPHER_Update(&ctx_, made_, &made, in, static_cast<int>(piece))) {
        complain("CIPHER_Update failed");
        return kFailed;
      }
      if (!out->write(made_, static_cast<size_t>(made))) return kIo;
      in += piece;
      n -= piece;
      pos_ += piece;
    }
    return kOk;
  }

  int finish(uint64_t total, Output *out) override {
    int made = 0;
    if (!CIPHER_Final(&ctx_, made_, &made)) {
      if (encrypt_) {
        complain("CIPHER_Final failed");
        return kFailed;
      }
      return bad_decrypt(total, bs_, false);
    }
    return out->write(made_, static_cast<size_t>(made)) ? kOk : kIo;
  }

 private:
  CIPHER_Context ctx_;
  bool encrypt_;
  int bs_ = 1;
  uint64_t update_;
  uint64_t pos_ = 0;              // bytes passed to CIPHER_Update
  uint8_t made_[kChunk + 32];     // at most inl + block_size - 1 per update
};

// AES CBC with the front end's block calls: each call's chain starts at the
// IV; within a call it is carried from block to block and, between pieces
// of one call, through rijndael_cipherInit with the last ciphertext block.
// The calls are those of CallStarts, and then CIPHER_Final's call for the
// last block: the padding block when encrypting, the last ciphertext block
// (always held back here until the input ends) when decrypting.
class AesCbc : public Engine {
 public:
  AesCbc(const Options &o, bool encrypt, uint64_t update, bool decrypt_side,
         int *rc)
      : encrypt_(encrypt), starts_(update, decrypt_side) {
    std::memcpy(iv_, o.iv.data(), 16);
    if (rijndael_makeKey(&key_,
                         encrypt ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT,
                         o.cipher->key_bits, o.key.data()) != 0) {
      complain("rijndael_makeKey failed");
      *rc = kFailed;
    }
  }
  ~AesCbc() override {
    wipe(&key_, sizeof key_);
    wipe(&mode_, sizeof mode_);
    wipe(iv_, sizeof iv_);
    wipe(chain_, sizeof chain_);
    wipe(tail_, sizeof tail_);
    wipe(made_, sizeof made_);
  }

  int feed(const uint8_t *in, size_t n, Output *out) override {
    // Keep back the tail of the input: the bytes after the last whole
    // block, and, decrypting, a whole last block (it may be the last of the
    // message, which is CIPHER_Final's).
    const size_t avail = tail_len_ + n;
    size_t keep = avail % 16;
    if (!encrypt_ && keep == 0) keep = avail < 16 ? avail : 16;
    size_t run = (avail - keep) / 16;  // blocks to process now
    uint8_t *dst = made_;
    if (run > 0 && tail_len_ > 0) {
      const size_t take = 16 - tail_len_;
      std::memcpy(tail_ + tail_len_, in, take);
      if (!blocks(tail_, 1, dst)) return kFailed;
      in += take;
      n -= take;
      tail_len_ = 0;
      dst += 16;
      --run;
    }
    if (run > 0 && !blocks(in, run, dst)) return kFailed;
    dst += 16 * run;
    in += 16 * run;
    n -= 16 * run;
    std::memcpy(tail_ + tail_len_, in, n);
    tail_len_ += n;
    return out->write(made_, static_cast<size_t>(dst - made_)) ? kOk : kIo;
  }

  int finish(uint64_t total, Output *out) override {
    uint8_t *block = tail_;
    if (encrypt_) {
      const uint8_t n = static_cast<uint8_t>(16 - tail_len_);  // 1..16
      std::memset(block + tail_len_, n, n);
      std::memcpy(chain_, iv_, 16);
      if (!call(block, 1, made_)) return kFailed;
      return out->write(made_, 16) ? kOk : kIo;
    }
    if (total == 0 || total % 16 != 0) return bad_decrypt(total, 16, true);
    std::memcpy(chain_, iv_, 16);
    if (!call(block, 1, made_)) return kFailed;
    // The padding rule of CIPHER_Final.
    const int pad = zyncipher::padding_length(made_, 16);
    if (pad == 0) return bad_decrypt(total, 16, true);
    return out->write(made_, static_cast<size_t>(16 - pad)) ? kOk : kIo;
  }

 private:
  // n whole blocks from in to out (not overlapping), the next of the
  // message, split where the front end starts a call.
  bool blocks(const uint8_t *in, size_t n, uint8_t *out) {
    while (n > 0) {
      if (starts_.at_or_after(block_) == block_) std::memcpy(chain_, iv_, 16);
      const uint64_t next = starts_.at_or_after(block_ + 1);
      const size_t len =
          next - block_ < n ? static_cast<size_t>(next - block_) : n;
      if (!call(in, len, out)) return false;
      in += 16 * len;
      out += 16 * len;
      n -= len;
      block_ += len;
    }
    return true;
  }

  // One chain of n blocks (n <= kChunk / 16, so the bit count is an int)
  // from the chaining value chain_, which then holds its last ciphertext
  // block.
  bool call(const uint8_t *in, size_t n, uint8_t *out) {
    const int bits = static_cast<int>(128 * n);
    rijndael_cipherInit(&mode_, RIJNDAEL_MODE_CBC, chain_);
    const int done = encrypt_
                         ? rijndael_blockEncrypt(&mode_, &key_, in, bits, out)
                         : rijndael_blockDecrypt(&mode_, &key_, in, bits, out);
    if (done != bits) {
      complain(encrypt_ ? "rijndael_blockEncrypt failed"
                        : "rijndael_blockDecrypt failed");
      return false;
    }
    std::memcpy(chain_, (encrypt_ ? out : in) + 16 * (n - 1), 16);
    return true;
  }

  bool encrypt_;
  CallStarts starts_;
  uint64_t block_ = 0;  // index of the next block of the message
  rijndael_keyState key_;
  rijndael_cipherState mode_;
  uint8_t iv_[16], chain_[16];
  uint8_t tail_[16];
  size_t tail_len_ = 0;
  uint8_t made_[kChunk + 16];
};

// The progress line: at most four times a second, on a terminal only.
class Progress {
 public:
  Progress(bool on, const char *verb, uint64_t size)
      : on_(on), verb_(verb), size_(size) {}
  void update(uint64_t done, bool last = false) {
    if (!on_ || (done < kProgressFrom && size_ < kProgressFrom)) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = static_cast<long long>(now.tv_sec) * 1000 +
                         now.tv_nsec / 1000000;
    if (!last && shown_ && ms - last_ms_ < 250) return;
    last_ms_ = ms;
    shown_ = true;
    std::string text = std::string(verb_) + ": " +
                       std::to_string(done >> 20) + " MiB";
    if (size_ > 0) {
      text += " of " + std::to_string(size_ >> 20) + " MiB (" +
              std::to_string(done >= size_ ? 100 : done * 100 / size_) + "%)";
    }
    show_progress(text);
  }
  void end(uint64_t done) {
    if (shown_) update(done, true);
    end_progress();
  }

 private:
  bool on_;
  const char *verb_;
  uint64_t size_;
  bool shown_ = false;
  long long last_ms_ = 0;
};

int stream(const Options &o, bool encrypt) {
  Input in;
  if (!in.open(o.in)) return kIo;
  Output out;
  if (!out.open(o.out)) return kIo;

  int rc = kOk;
  std::unique_ptr<Engine> engine;
  if (o.cipher->chain_restarts) {
    // The calls of this side's front end, or, for dec --enc-update-size,
    // those of the encrypting side.
    const bool enc_calls = encrypt || o.enc_update_size > 0;
    const long update =
        o.enc_update_size > 0 ? o.enc_update_size : o.update_size;
    engine.reset(new AesCbc(o, encrypt, static_cast<uint64_t>(update),
                            !enc_calls, &rc));
  } else {
    engine.reset(new FrontEnd(o, encrypt, &rc));
  }
  static uint8_t chunk[kChunk];
  Progress progress(!o.quiet && isatty(2) == 1, encrypt ? "enc" : "dec",
                    in.size_hint());
  uint64_t total = 0;
  while (rc == kOk) {
    const long n = in.read(chunk, sizeof chunk);
    if (n < 0) rc = kIo;
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
    rc = engine->feed(chunk, static_cast<size_t>(n), &out);
    progress.update(total);
  }
  if (rc == kOk) rc = engine->finish(total, &out);
  progress.end(total);
  if (rc == kOk && !out.commit()) rc = kIo;
  if (rc != kOk) out.abandon();
  wipe(chunk, sizeof chunk);
  return rc;
}

}  // namespace

int run_crypt(bool encrypt, int argc, char **argv) {
  Options o;
  bool help = false;
  int rc = parse(encrypt, argc, argv, &o, &help);
  if (help) {
    print_help(encrypt);
    return kOk;
  }
  if (rc != kOk) return rc;
  if (o.cipher == nullptr) {
    complain("missing -c CIPHER; known ciphers: " + cipher_names());
    return kUsage;
  }
  if (o.update_size > 0 && o.enc_update_size > 0) {
    complain("--update-size and --enc-update-size exclude each other");
    return kUsage;
  }
  if ((rc = check_key_iv(o)) != kOk) return rc;
  return stream(o, encrypt);
}

}  // namespace tool
