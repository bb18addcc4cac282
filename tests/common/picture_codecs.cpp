/*
 * Wraps libwebp and libjpeg-turbo for the picture tests. encode_webp turns raw RGBA into WebP
 * bytes, and sample_webp builds a two-colour picture and passes it through encode_webp. webp_size
 * and jpeg_size read only the header dimensions and give {0, 0} on any failure. Buffers and
 * handles that the libraries allocate are held in unique_ptrs with custom deleters, so every
 * return path frees them.
 */
#include "common/picture_codecs.h"

#include <memory>

#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/types.h>

namespace zantiro::testing {
namespace {

// A buffer from WebPEncode* must go back through WebPFree, not delete.
struct WebpDeleter {
  void operator()(std::uint8_t* bytes) const { WebPFree(bytes); }
};
struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

std::string encode_webp(const std::vector<std::uint8_t>& rgba, int width, int height,
                        bool lossless) {
  std::uint8_t* out = nullptr;
  // The stride is width * 4 bytes per row, e.g. 64 for the default 16-pixel width.
  const std::size_t size = lossless
                               ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                               : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 95.0f, &out);
  // Ownership is taken before the null check, so the buffer is freed on both paths.
  const std::unique_ptr<std::uint8_t, WebpDeleter> owned(out);
  if (!owned) return {};
  return std::string(reinterpret_cast<const char*>(owned.get()), size);
}

std::string sample_webp(int width, int height, bool lossless) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For width 16, columns 0–7 take the first colour and 8–15 the second. With width 15, width
      // / 2 is 7, so the middle column 7 falls on the right.
      const bool left = x < width / 2;
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(left ? 220 : 20), 20,
                               static_cast<std::uint8_t>(left ? 20 : 220), 255});
    }
  }
  return encode_webp(rgba, width, height, lossless);
}

std::pair<int, int> webp_size(const std::string& bytes) {
  int width = 0;
  int height = 0;
  if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width,
                   &height)) {
    return {0, 0};
  }
  return {width, height};
}

std::pair<int, int> jpeg_size(const std::string& bytes) {
  const std::unique_ptr<void, TjDeleter> decoder(tjInitDecompress());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (!decoder ||
      tjDecompressHeader3(decoder.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return {0, 0};
  }
  return {width, height};
}

}  // namespace zantiro::testing
