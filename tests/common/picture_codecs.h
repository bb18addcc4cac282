#pragma once
// WebP bytes made with libwebp's own encoder, and the sizes WebP and JPEG
// bytes announce, for the tests of what becomes of a WebP answer. Tests
// only; any thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zantiro::testing {

// `rgba` (width * height * 4 bytes) as WebP: lossless, so alpha survives
// exactly, or lossy at quality 95. "" when the encoder refuses.
std::string encode_webp(const std::vector<std::uint8_t>& rgba, int width, int height,
                        bool lossless);

// An opaque picture, left half (220, 20, 20) and right half (20, 20, 220).
std::string sample_webp(int width = 16, int height = 12, bool lossless = false);

// {width, height}; {0, 0} when the bytes are no such picture.
std::pair<int, int> webp_size(const std::string& bytes);
std::pair<int, int> jpeg_size(const std::string& bytes);

}  // namespace zantiro::testing
