// zyncipher enc / dec: a message through the streaming front end, exactly
// as a device program runs it (CIPHER_Init, CIPHER_Update in the chosen
// grouping, CIPHER_Final, CIPHER_Cleanup).
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <zyncipher/rijndael.h>

#include "cipher/padding.hpp"
#include "tool/ciphers.hpp"
#include "tool/commands.hpp"
#include "tool/util.hpp"

namespace tool {
namespace {

void print_help(bool encrypt) {
  const char *verb = encrypt ? "enc" : "dec";
  std::printf(
      "usage: zyncipher %s -c CIPHER [-K HEX] [-iv HEX] [-in FILE] [-out FILE]\n"
      "                     [--update-size N]%s\n\n"
      "%s the input (-in, default standard input) with the\n"
      "streaming front end of libzyncipher and writes the result (-out,\n"
      "default standard output).\n"
      "Output appears only when the whole message succeeded: a file is written\n"
      "beside its name and renamed at the end, standard output is held back.\n\n"
      "  -c CIPHER         one of: %s\n"
      "  -K HEX            key: 16, 24 or 32 bytes (AES), 8 (DES), 24 (DES3,\n"
      "                    keys 1, 2, 3); null takes none\n"
      "  -iv HEX           IV: 16 bytes (AES CBC), 8 (DES); ECB and null take none\n"
      "  -in FILE          input, '-' for standard input\n"
      "  -out FILE         output, '-' for standard output\n"
      "  --update-size N   pass the input in CIPHER_Update calls of N bytes\n"
      "                    (default: one call with all of it), then CIPHER_Final\n",
      verb, encrypt ? "" : " [--enc-update-size N]",
      encrypt ? "Encrypts, with block padding," : "Decrypts, checking the padding,",
      cipher_names().c_str());
  if (!encrypt) {
    std::printf(
        "  --enc-update-size N\n"
        "                    decrypt what was encrypted in updates of N bytes:\n"
        "                    restarts the AES CBC chain where the encrypting\n"
        "                    side's block calls began (uses rijndael_blockDecrypt;\n"
        "                    other ciphers do not depend on the grouping)\n");
  }
  std::printf(
      "\nAES CBC restarts its chain at every block-operation call, so its\n"
      "ciphertext depends on how the data was grouped into updates; DES, triple\n"
      "DES and ECB do not.\n\n%s",
      kExitCodesHelp);
}

struct Options {
  const Cipher *cipher = nullptr;
  bool have_key = false, have_iv = false;
  Bytes key, iv;
  std::string in = "-", out = "-";
  long update_size = 0;      // 0: the whole input in one update
  long enc_update_size = 0;  // dec only: grouping of the encrypting side
};

int parse(bool encrypt, int argc, char **argv, Options *o, bool *help) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      *help = true;
      return kOk;
    }
    const bool takes_value = a == "-c" || a == "-K" || a == "-iv" ||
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
    const std::string v = argv[++i];
    std::string why;
    if (a == "-c") {
      o->cipher = find_cipher(v);
      if (o->cipher == nullptr) {
        complain("unknown cipher '" + v + "'; known ciphers: " + cipher_names());
        return kUsage;
      }
    } else if (a == "-K" || a == "-iv") {
      Bytes *dst = a == "-K" ? &o->key : &o->iv;
      if (!parse_hex(v, dst, &why)) {
        complain("bad hex in " + a + ": " + why);
        return kUsage;
      }
      (a == "-K" ? o->have_key : o->have_iv) = true;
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
      complain(std::string(c.name) + " takes no key; drop -K");
      return kUsage;
    }
  } else if (!o.have_key) {
    complain(std::string("missing key: ") + c.name + " needs -K with " +
             byte_count(key_len));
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
      complain(std::string(c.name) + " uses no IV; drop -iv");
      return kUsage;
    }
  } else if (!o.have_iv) {
    complain(std::string("missing IV: ") + c.name + " needs -iv with " +
             byte_count(iv_len));
    return kUsage;
  } else if (static_cast<long>(o.iv.size()) != iv_len) {
    complain(std::string("wrong IV length for ") + c.name + ": expected " +
             byte_count(iv_len) + ", got " +
             byte_count(static_cast<long>(o.iv.size())));
    return kUsage;
  }
  return kOk;
}

int bad_decrypt(size_t in_len, int bs) {
  if (in_len == 0) {
    complain("bad decrypt: the input is empty");
  } else if (in_len % static_cast<size_t>(bs) != 0) {
    complain("bad decrypt: the input is " + std::to_string(in_len) +
             " bytes, not a multiple of the " + std::to_string(bs) +
             "-byte block");
  } else {
    complain("bad decrypt: the padding of the last block is wrong (wrong key "
             "or IV, damaged data, or for AES CBC a different update grouping)");
  }
  return kBadDecrypt;
}

// The front end, as a device program drives it.
int stream(const Options &o, bool encrypt, const Bytes &in, Bytes *out) {
  const CIPHER_Environ *env = o.cipher->environ();
  const int bs = env->block_size;
  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  if (!CIPHER_Init(&ctx, env, o.have_key ? o.key.data() : nullptr,
                   o.have_iv ? o.iv.data() : nullptr, encrypt ? 1 : 0)) {
    complain("CIPHER_Init failed");
    return kFailed;
  }
  out->assign(in.size() + 2 * static_cast<size_t>(bs), 0);
  const size_t step = o.update_size > 0 ? static_cast<size_t>(o.update_size)
                                        : (in.empty() ? 1 : in.size());
  size_t total = 0, off = 0;
  int rc = kOk;
  do {
    const size_t len = in.size() - off < step ? in.size() - off : step;
    int n = 0;
    if (!CIPHER_Update(&ctx, out->data() + total, &n, in.data() + off,
                       static_cast<int>(len))) {
      complain("CIPHER_Update failed");
      rc = kFailed;
      break;
    }
    total += static_cast<size_t>(n);
    off += len;
  } while (off < in.size());
  if (rc == kOk) {
    int n = 0;
    if (CIPHER_Final(&ctx, out->data() + total, &n)) {
      total += static_cast<size_t>(n);
    } else if (encrypt) {
      complain("CIPHER_Final failed");
      rc = kFailed;
    } else {
      rc = bad_decrypt(in.size(), bs);
    }
  }
  CIPHER_Cleanup(&ctx);
  out->resize(rc == kOk ? total : 0);
  return rc;
}

// Decrypts AES CBC ciphertext that was encrypted in CIPHER_Update calls
// of n bytes.  The encrypting front end made one block call for each
// block it completed from buffered bytes and one for each run of whole
// blocks, and then one for the final padded block; each such call began
// its chain at the IV.  Those call starts depend only on n and the number
// of blocks, so they are recomputed here and the chain restarted at the
// same blocks.
int decrypt_enc_grouping(const Options &o, const Bytes &in, long n,
                         Bytes *out) {
  if (in.empty() || in.size() % 16 != 0) return bad_decrypt(in.size(), 16);
  if (in.size() > static_cast<size_t>(INT_MAX / 8)) {
    complain("input too large for one block call");
    return kIo;
  }
  const long blocks = static_cast<long>(in.size() / 16);
  const long whole = 16 * (blocks - 1);  // bytes before the padded block
  std::vector<long> starts;              // first block of every call
  long buffered = 0;
  for (long pos = 0; pos < whole; pos += n) {
    long at = pos, len = (whole - pos < n ? whole - pos : n);
    if (buffered > 0) {
      if (buffered + len < 16) {
        buffered += len;
        continue;
      }
      starts.push_back((pos - buffered) / 16);
      at += 16 - buffered;
      len -= 16 - buffered;
    }
    if (len >= 16) starts.push_back(at / 16);
    buffered = len % 16;
  }
  starts.push_back(blocks - 1);
  starts.push_back(blocks);  // end marker

  rijndael_keyState ks;
  rijndael_cipherState cs;
  if (rijndael_makeKey(&ks, RIJNDAEL_KEY_DECRYPT, o.cipher->key_bits,
                       o.key.data()) != 0 ||
      rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, o.iv.data()) != 1) {
    complain("rijndael_makeKey or rijndael_cipherInit failed");
    return kFailed;
  }
  out->assign(in.size(), 0);
  int rc = kOk;
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const int bits = static_cast<int>(128 * (starts[i + 1] - starts[i]));
    const size_t at = 16 * static_cast<size_t>(starts[i]);
    if (rijndael_blockDecrypt(&cs, &ks, in.data() + at, bits,
                              out->data() + at) != bits) {
      complain("rijndael_blockDecrypt failed");
      rc = kFailed;
      break;
    }
  }
  if (rc == kOk) {
    // The padding rule of CIPHER_Final.
    const size_t pad = static_cast<size_t>(
        zyncipher::padding_length(out->data() + out->size() - 16, 16));
    const bool good = pad != 0;
    if (good) {
      out->resize(out->size() - pad);
    } else {
      rc = bad_decrypt(in.size(), 16);
    }
  }
  std::memset(&ks, 0, sizeof ks);
  if (rc != kOk) out->clear();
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

  Bytes in, out;
  if (!read_all(o.in, &in)) return kIo;
  if (in.size() > static_cast<size_t>(INT_MAX) - 64) {
    complain("input too large: the front end takes at most 2 GiB per call");
    return kIo;
  }
  if (!encrypt && o.enc_update_size > 0 && o.cipher->chain_restarts) {
    rc = decrypt_enc_grouping(o, in, o.enc_update_size, &out);
  } else {
    rc = stream(o, encrypt, in, &out);
  }
  if (rc != kOk) return rc;
  return write_all(o.out, out) ? kOk : kIo;
}

}  // namespace tool
