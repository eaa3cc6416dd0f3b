// Front end: placeholder, replaced by the full suite.
#include <gtest/gtest.h>
#include <zyncipher/cipher.h>

TEST(Frontend, NullDescriptorIsStable) {
  EXPECT_EQ(NULL_Environ(), NULL_Environ());
}
