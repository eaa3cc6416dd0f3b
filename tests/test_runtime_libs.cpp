// SPDX-License-Identifier: MIT
// The shared objects a test program runs with, read from its own memory
// map (/proc/self/maps; under qemu-user it names the host's files): the
// libzyncipher of this build, found by RUNPATH, and on cross builds every
// other one (loader, C library, libstdc++, libgcc_s) from the target root.
// A C library of the host's multiarch directories (Debian's libc6:armel in
// /lib/arm-linux-gnueabi, say) is another build than the root's loader, and
// programs that start threads or processes crash on it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zyncipher/cipher.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The mapped files whose name has ".so" after its last slash, once each.
std::vector<std::string> mapped_shared_objects() {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash);
    if (file.find(".so", file.rfind('/')) == std::string::npos) continue;
    if (std::find(files.begin(), files.end(), file) == files.end()) {
      files.push_back(file);
    }
  }
  return files;
}

std::string base_name(const std::string &file) {
  return file.substr(file.rfind('/') + 1);
}

bool is_libzyncipher(const std::string &file) {
  return base_name(file).rfind("libzyncipher.so", 0) == 0;
}

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string listing(const std::vector<std::string> &files) {
  std::string s;
  for (const std::string &f : files) s += "\n  " + f;
  return s;
}

TEST(RuntimeLibs, LibzyncipherIsTheBuilds) {
  // A call, so that the library is needed whatever the linker's defaults.
  ASSERT_EQ(CIPHER_keylen(AES128_Environ()), 16);
  const std::vector<std::string> files = mapped_shared_objects();
  std::vector<std::string> ours;
  std::copy_if(files.begin(), files.end(), std::back_inserter(ours), is_libzyncipher);
  ASSERT_EQ(ours.size(), 1u) << "mapped:" << listing(files);
  EXPECT_TRUE(same_file(ours[0], ZYN_LIBRARY_FILE))
      << "libzyncipher mapped from " << ours[0] << ", not the build's "
      << ZYN_LIBRARY_FILE;
}

#ifdef ZYN_TARGET_ROOT
TEST(RuntimeLibs, EverythingElseFromTheTargetRoot) {
  const std::string root = std::string(ZYN_TARGET_ROOT) + "/";
  const std::vector<std::string> files = mapped_shared_objects();
  int from_root = 0;
  for (const std::string &f : files) {
    if (is_libzyncipher(f)) continue;
    if (f.rfind(root, 0) == 0) {
      ++from_root;
      continue;
    }
    ADD_FAILURE() << base_name(f) << " mapped from " << f << ", outside the target root "
                  << ZYN_TARGET_ROOT << ": the emulator's guest library path "
                  << "(ZYNCIPHER_QEMU_LIBRARY_PATH, cmake/cross-linux.cmake) must "
                  << "name the root's library directory";
  }
  // The loader, the C library and libstdc++ at least.
  EXPECT_GE(from_root, 3) << "mapped:" << listing(files);
}
#endif

}  // namespace
