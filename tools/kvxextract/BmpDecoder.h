// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Qt's BMP reader as a module of its own, which kvxextract loads only for --verify: the plain
// conversion (and --format png, whose encoder needs no Qt) then starts without Qt's libraries.

#include <cstddef>
#include <cstdint>

extern "C" {

// Decodes size bytes of a BMP file. Returns 1 when the picture decodes, otherwise 0 with the
// decoder's reason, NUL-terminated, in reason (of reasonSize bytes).
int kvx_decode_bmp(const uint8_t* data, std::size_t size, char* reason, std::size_t reasonSize);

using KvxDecodeBmp = decltype(&kvx_decode_bmp);
}

// The exported name of kvx_decode_bmp.
constexpr const char* kKvxDecodeBmpSymbol = "kvx_decode_bmp";
