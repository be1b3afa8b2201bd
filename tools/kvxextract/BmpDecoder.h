// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's bitmap decoder (Qt's BMP reader) and Qt's PNG writer as a module of its own,
// which kvxextract loads only for --verify and --format png: the plain conversion then starts
// without Qt's libraries.

#include <cstddef>
#include <cstdint>

extern "C" {

// Decodes size bytes of a BMP file. Returns 1 when the picture decodes, otherwise 0 with the
// decoder's reason, NUL-terminated, in reason (of reasonSize bytes).
int kvx_decode_bmp(const uint8_t* data, std::size_t size, char* reason, std::size_t reasonSize);

// Receives the bytes of an encoded picture, in one or more pieces.
typedef void (*KvxByteSink)(void* context, const uint8_t* data, std::size_t size);

// Decodes size bytes of a BMP file as kvx_decode_bmp does and hands the same picture, encoded as
// PNG (an alpha channel kept where the bitmap has one), to sink. Returns 1 on success, otherwise
// 0 with the reason in reason, as kvx_decode_bmp.
int kvx_bmp_to_png(const uint8_t* data, std::size_t size, KvxByteSink sink, void* context,
                   char* reason, std::size_t reasonSize);

using KvxDecodeBmp = decltype(&kvx_decode_bmp);
using KvxBmpToPng = decltype(&kvx_bmp_to_png);
}

// The exported names of kvx_decode_bmp and kvx_bmp_to_png.
constexpr const char* kKvxDecodeBmpSymbol = "kvx_decode_bmp";
constexpr const char* kKvxBmpToPngSymbol = "kvx_bmp_to_png";
