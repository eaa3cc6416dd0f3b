# SPDX-License-Identifier: MIT
################################################################################
#
# zyncipher
#
################################################################################

# Release tarballs come from scripts/release-tarball.sh of the source tree
# (their hashes are in zyncipher.hash).  BR2_PACKAGE_ZYNCIPHER_SITE says
# where they are published; a tarball already in $(BR2_DL_DIR)/zyncipher/ is
# used as it is.  To build a checkout instead, set
# ZYNCIPHER_OVERRIDE_SRCDIR = /path/to/libzyncipher in local.mk.
ZYNCIPHER_VERSION = 0.1.0
ZYNCIPHER_SOURCE = zyncipher-$(ZYNCIPHER_VERSION).tar.gz
ZYNCIPHER_SITE = $(call qstrip,$(BR2_PACKAGE_ZYNCIPHER_SITE))
ZYNCIPHER_LICENSE = MIT
ZYNCIPHER_LICENSE_FILES = LICENSE
ZYNCIPHER_INSTALL_STAGING = YES

ZYNCIPHER_CONF_OPTS = \
	-DZYNCIPHER_BUILD_TESTS=OFF \
	-DZYNCIPHER_BUILD_BENCH=OFF \
	-DZYNCIPHER_BUILD_EXAMPLES=OFF \
	-DZYNCIPHER_BUILD_TOOL=$(if $(BR2_PACKAGE_ZYNCIPHER_TOOL),ON,OFF) \
	-DZYNCIPHER_BUILD_STATIC=$(if $(BR2_PACKAGE_ZYNCIPHER_STATIC),ON,OFF) \
	-DZYNCIPHER_CONSTANT_TIME=$(if $(BR2_PACKAGE_ZYNCIPHER_CONSTANT_TIME),ON,OFF)

$(eval $(cmake-package))
