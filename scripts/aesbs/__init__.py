# SPDX-License-Identifier: MIT
# The generator of the bitsliced AES engine's circuits and ARM rounds
# (gen-aes-bitsliced.py is its entry point).
