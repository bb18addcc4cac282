/*
 * Converts one WebP buffer to JPEG with libwebp and libjpeg-turbo. Every library allocation is
 * held in a unique_ptr with its matching free function, so each early return releases it. The
 * announced features are checked before decoding, transparent pixels are flattened onto white, and
 * the packed RGB rows go to tjCompress2.
 */
#include "package/picture_convert.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <turbojpeg.h>
#include <webp/decode.h>

namespace zantiro::package {
namespace {

struct WebpDeleter {
  void operator()(std::uint8_t* pixels) const { WebPFree(pixels); }
};
struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct TjBufferDeleter {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using WebpPixels = std::unique_ptr<std::uint8_t, WebpDeleter>;
using TjHandle = std::unique_ptr<void, TjDeleter>;
using TjBuffer = std::unique_ptr<unsigned char, TjBufferDeleter>;

JpegResult fail(std::string text) { return {"", std::move(text)}; }

// The RGBA pixels laid on white, as RGB.
std::vector<unsigned char> flatten_on_white(const std::uint8_t* rgba, std::size_t pixels) {
  std::vector<unsigned char> rgb(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned alpha = rgba[4 * i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      // Blends each channel with white, weighted by alpha, then rounds to nearest. Channel 0 at
      // alpha 128 gives 255·127 = 32385, and (32385 + 127) / 255 = 127. Alpha 0 gives 255, and
      // alpha 255 leaves the channel unchanged.
      const unsigned value = rgba[4 * i + c] * alpha + 255u * (255u - alpha);
      rgb[3 * i + c] = static_cast<unsigned char>((value + 127u) / 255u);
    }
  }
  return rgb;
}

}  // namespace

JpegResult webp_to_jpeg(std::string_view webp) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(webp.data());
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(data, webp.size(), &features) != VP8_STATUS_OK) {
    return fail("WebP not decodable");
  }
  if (features.has_animation) return fail("animated WebP");
  // The product is taken in 64 bits, so a header that announces two large dimensions cannot
  // overflow before the limit check.
  const auto pixels =
      static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
  if (features.width <= 0 || features.height <= 0 || pixels > kMaxWebpPixels) {
    return fail("WebP of " + std::to_string(features.width) + "x" +
                std::to_string(features.height) + " pixels is too large");
  }

  int width = 0;
  int height = 0;
  std::vector<unsigned char> flattened;
  WebpPixels decoded(features.has_alpha ? WebPDecodeRGBA(data, webp.size(), &width, &height)
                                        : WebPDecodeRGB(data, webp.size(), &width, &height));
  // The decoded size must match the announced one, because `pixels` and the encoder's pitch are
  // taken from it.
  if (!decoded || width != features.width || height != features.height) {
    return fail("WebP not decodable");
  }
  const unsigned char* rgb = decoded.get();
  if (features.has_alpha) {
    flattened = flatten_on_white(decoded.get(), static_cast<std::size_t>(pixels));
    // The RGBA buffer is freed once it is flattened, so only the RGB copy and the JPEG are alive
    // while encoding.
    decoded.reset();
    rgb = flattened.data();
  }

  const TjHandle encoder(tjInitCompress());
  if (!encoder) return fail("JPEG encoder unavailable");
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // The pitch is width * 3 because both the decoded RGB and the flattened buffer are packed three
  // bytes a pixel.
  const int status = tjCompress2(encoder.get(), rgb, width, width * 3, height, TJPF_RGB, &out,
                                 &out_size, TJSAMP_420, 90, 0);
  // The buffer is owned before the status check, so one allocated by a failed call is still freed.
  const TjBuffer owned(out);
  if (status != 0 || !owned || out_size == 0) {
    return fail(std::string("JPEG encoding failed: ") + tjGetErrorStr2(encoder.get()));
  }
  return {std::string(reinterpret_cast<const char*>(owned.get()), out_size), ""};
}

}  // namespace zantiro::package
