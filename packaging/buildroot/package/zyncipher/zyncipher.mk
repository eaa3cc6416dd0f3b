# SPDX-License-Identifier: MIT
################################################################################
#
# zyncipher
#
################################################################################

# Release tarballs zyncipher-VERSION.tar.gz are cut from the source tree by
# scripts/release-tarball.sh, which writes their SHA-256 into
# zyncipher.hash; the release is tagged vVERSION (the tarball cut again from
# that tag is the same file).  It is downloaded from where it is published,
# BR2_PACKAGE_ZYNCIPHER_SITE (a URL or file:///directory); a tarball already
# in $(BR2_DL_DIR)/zyncipher/ is used as it is.  To build a checkout
# instead, set ZYNCIPHER_OVERRIDE_SRCDIR = /path/to/libzyncipher in local.mk.
ZYNCIPHER_VERSION = 0.1.0
ZYNCIPHER_SOURCE = zyncipher-$(ZYNCIPHER_VERSION).tar.gz
ZYNCIPHER_SITE = $(call qstrip,$(BR2_PACKAGE_ZYNCIPHER_SITE))
ZYNCIPHER_LICENSE = MIT
ZYNCIPHER_LICENSE_FILES = LICENSE
ZYNCIPHER_INSTALL_STAGING = YES
# A checkout is copied without its build trees and release tarballs.
ZYNCIPHER_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = \
	--exclude /build --exclude '/build-*' --exclude /dist

ZYNCIPHER_CONF_OPTS = \
	-DZYNCIPHER_BUILD_TESTS=OFF \
	-DZYNCIPHER_BUILD_BENCH=OFF \
	-DZYNCIPHER_BUILD_EXAMPLES=OFF \
	-DZYNCIPHER_BUILD_TOOL=$(if $(BR2_PACKAGE_ZYNCIPHER_TOOL),ON,OFF) \
	-DZYNCIPHER_CONSTANT_TIME=$(if $(BR2_PACKAGE_ZYNCIPHER_CONSTANT_TIME),ON,OFF)

# The library as the system's libraries are: the shared object alone
# (BR2_SHARED_LIBS), the static archive alone (BR2_STATIC_LIBS), or both
# (BR2_SHARED_STATIC_LIBS).  cmake-package passes BUILD_SHARED_LIBS this
# way too; it is spelled out here beside the archive's option.
ifeq ($(BR2_STATIC_LIBS),y)
ZYNCIPHER_CONF_OPTS += -DBUILD_SHARED_LIBS=OFF
else ifeq ($(BR2_SHARED_STATIC_LIBS),y)
ZYNCIPHER_CONF_OPTS += -DBUILD_SHARED_LIBS=ON -DZYNCIPHER_BUILD_STATIC=ON
else
ZYNCIPHER_CONF_OPTS += -DBUILD_SHARED_LIBS=ON -DZYNCIPHER_BUILD_STATIC=OFF
endif

$(eval $(cmake-package))
