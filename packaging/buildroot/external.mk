# SPDX-License-Identifier: MIT
include $(sort $(wildcard $(BR2_EXTERNAL_ZYNCIPHER_PATH)/package/*/*.mk))
