// SPDX-License-Identifier: MIT
// The AES engines against each other: every engine that this build and
// this CPU have gives the table engine's bytes for key expansion, the
// conversion for the equivalent inverse cipher, ECB and CBC runs and CFB-1,
// in place and not, at unaligned offsets; and a key instance prepared while
// one engine was in use works with every other.
#include <gtest/gtest.h>
#include <zyncipher/rijndael.h>

#include <cstring>
#include <vector>

#include "aes/aes_engine.hpp"
#include "tests/support/bytes.hpp"

namespace {

using zyncipher::aes::Engine;
using zyncipher::aes::EngineId;
using zyncipher::aes::engine_record;
using zyncipher::aes::force_engine;
using zyncipher::aes::kEngineList;
using zyntest::Bytes;

const Engine &kTableEngine = zyncipher::aes::table::kEngine;

// The engines of the list that this build and this CPU have.
std::vector<EngineId> available() {
  std::vector<EngineId> ids;
  for (const auto &e : kEngineList) {
    if (engine_record(e.id) != nullptr) ids.push_back(e.id);
  }
  return ids;
}

// A schedule with a sentinel behind the round keys an engine writes.
struct Schedule {
  rijndael_roundKeys rk;
  Schedule() { std::memset(rk, 0xa5, sizeof rk); }
  Bytes bytes() const {
    const auto *p = reinterpret_cast<const uint8_t *>(rk);
    return Bytes(p, p + sizeof rk);
  }
};

TEST(AesEngines, SameBytesAsTheTableEngine) {
  zyntest::Rng rng(0x5eed);
  for (EngineId id : available()) {
    if (id == EngineId::kTable) continue;
    const Engine &e = *engine_record(id);
    SCOPED_TRACE(e.name);
    for (int rounds : {10, 12, 14}) {
      for (int trial = 0; trial < 8; ++trial) {
        const Bytes key = rng.bytes(32), iv = rng.bytes(16);
        Schedule want, got;
        kTableEngine.expand(key.data(), want.rk, rounds);
        e.expand(key.data(), got.rk, rounds);
        ASSERT_EQ(zyntest::to_hex(got.bytes()), zyntest::to_hex(want.bytes()))
            << "expansion, " << rounds << " rounds";
        Schedule wdec = want, gdec = want;
        kTableEngine.enc_to_dec(wdec.rk, rounds);
        e.enc_to_dec(gdec.rk, rounds);
        ASSERT_EQ(zyntest::to_hex(gdec.bytes()), zyntest::to_hex(wdec.bytes()))
            << "conversion, " << rounds << " rounds";

        for (size_t blocks : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{8},
                              size_t{9}, size_t{16}, size_t{17}, size_t{33}, size_t{70}}) {
          const Bytes in = rng.bytes(16 * blocks + 1);
          for (int cbc = 0; cbc < 2; ++cbc) {
            for (int enc = 0; enc < 2; ++enc) {
              const uint32_t *rk = enc ? want.rk : wdec.rk;
              const auto run = enc ? &Engine::encrypt_run : &Engine::decrypt_run;
              const uint8_t *v = cbc ? iv.data() : nullptr;
              Bytes w(16 * blocks + 1, 0), g(16 * blocks + 1, 0), p(in);
              (kTableEngine.*run)(rk, rounds, v, in.data() + 1, blocks, w.data() + 1);
              (e.*run)(rk, rounds, v, in.data() + 1, blocks, g.data() + 1);
              (e.*run)(rk, rounds, v, p.data() + 1, blocks, p.data() + 1);
              EXPECT_EQ(zyntest::to_hex(g), zyntest::to_hex(w))
                  << (cbc ? "CBC " : "ECB ") << (enc ? "encrypt " : "decrypt ")
                  << blocks << " blocks, " << rounds << " rounds";
              p[0] = 0;
              EXPECT_EQ(zyntest::to_hex(p), zyntest::to_hex(w))
                  << "in place, " << (cbc ? "CBC " : "ECB ") << (enc ? "encrypt " : "decrypt ")
                  << blocks << " blocks";
            }
          }
        }
        for (size_t bytes : {size_t{0}, size_t{1}, size_t{16}, size_t{21}}) {
          const Bytes in = rng.bytes(bytes);
          for (bool enc : {true, false}) {
            Bytes w(bytes), g(bytes);
            kTableEngine.cfb1(want.rk, rounds, iv.data(), in.data(), bytes, w.data(), enc);
            e.cfb1(want.rk, rounds, iv.data(), in.data(), bytes, g.data(), enc);
            EXPECT_EQ(zyntest::to_hex(g), zyntest::to_hex(w))
                << "CFB-1 " << (enc ? "encrypt " : "decrypt ") << bytes << " bytes";
          }
        }
      }
    }
  }
}

// The table engine, which the others are held against, in place as out
// of place, from aligned and unaligned buffers, for every round count its
// loops take (the odd ones by the round-by-round path).
TEST(AesEngines, TableEngineInPlace) {
  zyntest::Rng rng(0x7ab1e);
  for (int rounds = 1; rounds <= 14; ++rounds) {
    const Bytes key = rng.bytes(32), iv = rng.bytes(16);
    Schedule enc;
    kTableEngine.expand(key.data(), enc.rk, rounds >= 7 ? rounds : 14);
    Schedule dec = enc;
    kTableEngine.enc_to_dec(dec.rk, rounds);
    for (size_t blocks : {size_t{1}, size_t{2}, size_t{3}, size_t{17}}) {
      const Bytes in = rng.bytes(16 * blocks + 1);
      for (int cbc = 0; cbc < 2; ++cbc) {
        for (int e = 0; e < 2; ++e) {
          const uint32_t *rk = e ? enc.rk : dec.rk;
          const auto run = e ? &Engine::encrypt_run : &Engine::decrypt_run;
          const uint8_t *v = cbc ? iv.data() : nullptr;
          for (size_t at : {size_t{0}, size_t{1}}) {
            Bytes w(16 * blocks + 1, 0), p(in);
            (kTableEngine.*run)(rk, rounds, v, in.data() + at, blocks, w.data() + at);
            (kTableEngine.*run)(rk, rounds, v, p.data() + at, blocks, p.data() + at);
            if (at == 1) p[0] = 0;
            else p[16 * blocks] = 0;
            EXPECT_EQ(zyntest::to_hex(p), zyntest::to_hex(w))
                << (cbc ? "CBC " : "ECB ") << (e ? "encrypt " : "decrypt ") << blocks
                << " blocks at offset " << at << ", " << rounds << " rounds";
          }
        }
      }
    }
  }
}

// The bitsliced engine serves every round count (rijndaelKeySched takes 7
// to 14, the transforms 1 to 14), which no hardware engine does: the same
// bytes as the tables for each of them, one block and two at a time.
// (The constant-time build only.)
#if ZYN_AES_ENGINE_BITSLICED
TEST(AesEngines, BitslicedMatchesTheTablesForEveryRoundCount) {
  const Engine *e = engine_record(EngineId::kBitsliced);
  ASSERT_NE(e, nullptr);
  zyntest::Rng rng(0xb175);
  for (int rounds = 1; rounds <= 14; ++rounds) {
    const Bytes key = rng.bytes(32), iv = rng.bytes(16), in = rng.bytes(16 * 3);
    Schedule want, got;
    kTableEngine.expand(key.data(), want.rk, rounds >= 7 ? rounds : 14);
    e->expand(key.data(), got.rk, rounds >= 7 ? rounds : 14);
    ASSERT_EQ(zyntest::to_hex(got.bytes()), zyntest::to_hex(want.bytes())) << rounds;
    Schedule dec = want, gdec = want;
    kTableEngine.enc_to_dec(dec.rk, rounds);
    e->enc_to_dec(gdec.rk, rounds);
    ASSERT_EQ(zyntest::to_hex(gdec.bytes()), zyntest::to_hex(dec.bytes())) << rounds;
    for (int cbc = 0; cbc < 2; ++cbc) {
      const uint8_t *v = cbc ? iv.data() : nullptr;
      Bytes w(in.size()), g(in.size());
      kTableEngine.encrypt_run(want.rk, rounds, v, in.data(), 3, w.data());
      e->encrypt_run(want.rk, rounds, v, in.data(), 3, g.data());
      EXPECT_EQ(zyntest::to_hex(g), zyntest::to_hex(w)) << "encrypt, " << rounds << " rounds";
      kTableEngine.decrypt_run(dec.rk, rounds, v, in.data(), 3, w.data());
      e->decrypt_run(dec.rk, rounds, v, in.data(), 3, g.data());
      EXPECT_EQ(zyntest::to_hex(g), zyntest::to_hex(w)) << "decrypt, " << rounds << " rounds";
    }
  }
}
#endif

// Key instances and schedules are records: one prepared while engine A was
// in use serves engine B, in every mode, and round counts that no hardware
// engine takes stay on the table engine's bytes.
TEST(AesEngines, RecordsCrossEngines) {
  const std::vector<EngineId> ids = available();
  zyntest::Rng rng(77);
  const Bytes key = rng.bytes(32), iv = rng.bytes(16), msg = rng.bytes(16 * 20);
  for (int bits : {128, 192, 256}) {
    // The reference: everything on the table engine.
    ASSERT_TRUE(force_engine(EngineId::kTable));
    Bytes want[3][2];  // mode ECB, CBC, CFB-1; encrypt, decrypt
    for (int mode = 1; mode <= 3; ++mode) {
      rijndael_keyState ek, dk;
      rijndael_cipherState cs;
      rijndael_makeKey(&ek, RIJNDAEL_KEY_ENCRYPT, bits, key.data());
      rijndael_makeKey(&dk, mode == 3 ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT, bits, key.data());
      rijndael_cipherInit(&cs, mode, iv.data());
      for (int d = 0; d < 2; ++d) {
        want[mode - 1][d].assign(msg.size(), 0);
        (d == 0 ? rijndael_blockEncrypt : rijndael_blockDecrypt)(
            &cs, d == 0 ? &ek : &dk, msg.data(), static_cast<int>(8 * msg.size()),
            want[mode - 1][d].data());
      }
    }
    for (EngineId a : ids) {
      for (EngineId b : ids) {
        for (int mode = 1; mode <= 3; ++mode) {
          ASSERT_TRUE(force_engine(a));
          rijndael_keyState ek, dk;
          rijndael_cipherState cs;
          rijndael_makeKey(&ek, RIJNDAEL_KEY_ENCRYPT, bits, key.data());
          rijndael_makeKey(&dk, mode == 3 ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT, bits,
                           key.data());
          rijndael_cipherInit(&cs, mode, iv.data());
          ASSERT_TRUE(force_engine(b));
          for (int d = 0; d < 2; ++d) {
            Bytes got(msg.size(), 0);
            (d == 0 ? rijndael_blockEncrypt : rijndael_blockDecrypt)(
                &cs, d == 0 ? &ek : &dk, msg.data(), static_cast<int>(8 * msg.size()),
                got.data());
            EXPECT_EQ(zyntest::to_hex(got), zyntest::to_hex(want[mode - 1][d]))
                << engine_record(a)->name << " key, " << engine_record(b)->name
                << " cipher, AES-" << bits << " mode " << mode << (d ? " decrypt" : " encrypt");
          }
        }
      }
    }
  }
  for (EngineId a : ids) {
    ASSERT_TRUE(force_engine(a));
    for (int rounds = 7; rounds <= 14; ++rounds) {
      Schedule got, want;
      rijndaelKeySched(key.data(), got.rk, rounds);
      rijndaelKeyEncToDec(got.rk, rounds);
      kTableEngine.expand(key.data(), want.rk, rounds);
      kTableEngine.enc_to_dec(want.rk, rounds);
      EXPECT_EQ(zyntest::to_hex(got.bytes()), zyntest::to_hex(want.bytes()))
          << engine_record(a)->name << ", " << rounds << " rounds";
      uint8_t out[16], ref[16];
      rijndael_Decrypt(msg.data(), out, got.rk, rounds);
      kTableEngine.decrypt_run(want.rk, rounds, nullptr, msg.data(), 1, ref);
      EXPECT_EQ(zyntest::to_hex(out, 16), zyntest::to_hex(ref, 16)) << rounds << " rounds";
    }
  }
  force_engine(EngineId::kAutomatic);
}

// The tests' switch and the list agree: force_engine takes exactly the
// engines engine_record gives, each record is the one of its line (its
// name), the table engine is there on every host, and kAutomatic is
// always taken.
TEST(AesEngines, SwitchAndRecordsFollowTheList) {
  for (const auto &e : kEngineList) {
    const Engine *record = engine_record(e.id);
    EXPECT_EQ(record != nullptr, e.available()) << e.name;
    if (record != nullptr) {
      EXPECT_STREQ(record->name, e.name);
    }
    EXPECT_EQ(force_engine(e.id), record != nullptr) << e.name;
  }
  EXPECT_TRUE(force_engine(EngineId::kAutomatic));
  EXPECT_NE(engine_record(EngineId::kTable), nullptr);
  EXPECT_EQ(engine_record(EngineId::kAutomatic), nullptr);
}

}  // namespace
