################################################################################
#
# zyncipher
#
################################################################################

# Built from this source tree (the external tree lives in
# packaging/buildroot/ of it); set ZYNCIPHER_OVERRIDE_SRCDIR in local.mk to
# build another checkout.
ZYNCIPHER_VERSION = 0.1.0
ZYNCIPHER_SITE = $(BR2_EXTERNAL_ZYNCIPHER_PATH)/../..
ZYNCIPHER_SITE_METHOD = local
ZYNCIPHER_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude build --exclude 'build-*'
ZYNCIPHER_INSTALL_STAGING = YES

ZYNCIPHER_CONF_OPTS = \
	-DZYNCIPHER_BUILD_TESTS=OFF \
	-DZYNCIPHER_BUILD_TOOL=$(if $(BR2_PACKAGE_ZYNCIPHER_TOOL),ON,OFF) \
	-DZYNCIPHER_BUILD_STATIC=$(if $(BR2_PACKAGE_ZYNCIPHER_STATIC),ON,OFF)

$(eval $(cmake-package))
