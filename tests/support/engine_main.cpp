// SPDX-License-Identifier: MIT
// main() of the test binaries that run once per AES engine: every engine
// of the list (aes_engine.hpp) that this build and this CPU have, one
// GoogleTest repetition each, the engine forced through the tests' switch
// of the zyncipher_testing archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "aes/aes_engine.hpp"

namespace {

using zyncipher::aes::EngineId;

class EngineCycle : public ::testing::Environment {
 public:
  explicit EngineCycle(std::vector<EngineId> ids) : ids_(std::move(ids)) {}
  void SetUp() override {
    const EngineId id = ids_[next_++ % ids_.size()];
    ASSERT_TRUE(zyncipher::aes::force_engine(id));
    std::printf("[  ENGINE  ] %s\n", zyncipher::aes::engine_record(id)->name);
  }
  void TearDown() override { zyncipher::aes::force_engine(EngineId::kAutomatic); }

 private:
  std::vector<EngineId> ids_;
  size_t next_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<EngineId> ids;
  for (const auto &e : zyncipher::aes::kEngineList) {
    if (zyncipher::aes::engine_record(e.id) != nullptr) ids.push_back(e.id);
  }
  ::testing::AddGlobalTestEnvironment(new EngineCycle(ids));
  // One pass per engine (a --gtest_repeat given on the command line
  // repeats the whole cycle).
  ::testing::GTEST_FLAG(repeat) =
      ::testing::GTEST_FLAG(repeat) * static_cast<int>(ids.size());
  ::testing::GTEST_FLAG(recreate_environments_when_repeating) = true;
  return RUN_ALL_TESTS();
}
