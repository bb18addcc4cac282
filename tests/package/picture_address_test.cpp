// Which picture addresses lead to the full-size original: the variant
// suffixes the marketplace's picture hosts serve, and the many addresses
// that look a little like them but must be fetched as they stand.

#include "package/picture_address.h"

#include <string>

#include <gtest/gtest.h>

namespace zantiro::package {
namespace {

// One row of the table: the gtest name suffix, the address given to original_picture_address, and
// the exact string it must return. Rows that expect no change repeat the address.
struct AddressCase {
  const char* name;
  const char* address;
  const char* original;
};

// Each row becomes its own test. Names must be unique and valid as test-name identifiers, because
// the instantiation's name generator uses them verbatim.
const AddressCase kCases[] = {
    // Variants: the original is the name up to the suffix.
    {"SizeSuffix", "https://img.alicdn.com/bao/uploaded/i4/TB1x.jpg_400x400.jpg",
     "https://img.alicdn.com/bao/uploaded/i4/TB1x.jpg"},
    {"WebpSuffix", "https://gd2.alicdn.com/imgextra/i2/2/O1CN01a.jpg_.webp",
     "https://gd2.alicdn.com/imgextra/i2/2/O1CN01a.jpg"},
    {"QualitySuffix", "http://img01.taobaocdn.com/bao/x.jpg_Q90.jpg",
     "http://img01.taobaocdn.com/bao/x.jpg"},
    {"PngWithSizeAndQuality", "http://img.example/a/x.png_200x200q90.jpg",
     "http://img.example/a/x.png"},
    {"TwoSuffixes", "https://img.alicdn.com/i1/x.jpg_640x640Q90.jpg_.webp",
     "https://img.alicdn.com/i1/x.jpg"},
    {"SellerIdInName",
     "https://img.alicdn.com/imgextra/i1/2206/O1CN01Zq_!!2206-0-cib.jpg_430x430q90.jpg",
     "https://img.alicdn.com/imgextra/i1/2206/O1CN01Zq_!!2206-0-cib.jpg"},
    {"UpperCaseExtension", "http://img.example/X.JPG_60x60.JPG", "http://img.example/X.JPG"},
    {"JpegAndGif", "http://img.example/a.jpeg_b.jpg", "http://img.example/a.jpeg"},
    {"GifVariant", "http://img.example/a.gif_100x100.gif", "http://img.example/a.gif"},
    {"QueryKept", "http://img.example/x.jpg_400x400.jpg?v=2&amp;t=1",
     "http://img.example/x.jpg?v=2&amp;t=1"},
    {"FragmentKept", "http://img.example/x.jpg_.webp#top", "http://img.example/x.jpg#top"},
    {"ProtocolRelative", "//img.alicdn.com/bao/x.jpg_400x400.jpg", "//img.alicdn.com/bao/x.jpg"},
    {"WithoutScheme", "img.example:8080/x.png_.webp", "img.example:8080/x.png"},
    {"ExtensionTwiceInName", "http://img.example/x.jpg.jpg_Q90.jpg",
     "http://img.example/x.jpg.jpg"},
    {"UnderscoreBeforeExtension", "http://img.example/my_photo_1.jpg_400x400.jpg",
     "http://img.example/my_photo_1.jpg"},

    // Left as they stand.
    {"PlainPicture", "https://img.alicdn.com/bao/uploaded/i4/TB1x.jpg",
     "https://img.alicdn.com/bao/uploaded/i4/TB1x.jpg"},
    {"UnderscoreOnlyBeforeExtension", "http://img.example/a_400x400.jpg",
     "http://img.example/a_400x400.jpg"},
    {"SuffixWithoutPictureEnding", "http://img.example/x.jpg_400x400",
     "http://img.example/x.jpg_400x400"},
    {"SuffixEndsInText", "http://img.example/x.jpg_notes.txt",
     "http://img.example/x.jpg_notes.txt"},
    {"ExtensionNotAtTheUnderscore", "http://img.example/x.jpgx_400x400.jpg",
     "http://img.example/x.jpgx_400x400.jpg"},
    {"WebpOriginal", "http://img.example/x.webp_400x400.jpg",
     "http://img.example/x.webp_400x400.jpg"},
    {"SuffixInAFolder", "http://img.example/a.jpg_400x400.jpg/b.png",
     "http://img.example/a.jpg_400x400.jpg/b.png"},
    {"SuffixInTheQuery", "http://img.example/show?f=x.jpg_400x400.jpg",
     "http://img.example/show?f=x.jpg_400x400.jpg"},
    {"HostLooksLikeAPicture", "http://a.jpg_b.jpg/", "http://a.jpg_b.jpg/"},
    {"NoPath", "http://img.example", "http://img.example"},
    {"BareName", "x.jpg_400x400.jpg", "x.jpg_400x400.jpg"},
    {"NothingBeforeExtension", "http://img.example/.jpg_400x400.jpg",
     "http://img.example/.jpg_400x400.jpg"},
    {"Empty", "", ""},
};

// Parameterized fixture with no state of its own. Each instance receives one AddressCase through
// GetParam.
class OriginalPictureAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(OriginalPictureAddress, StripsOnlyAVariantSuffix) {
  const AddressCase& c = GetParam();
  // The comparison is exact, so query, fragment, port and letter case must come back unchanged.
  // Streaming the input after the check shows which address failed next to the two compared
  // strings.
  EXPECT_EQ(original_picture_address(c.address), c.original) << c.address;
}

// The lambda turns each row's name into the test's suffix, for example
// Addresses/OriginalPictureAddress.TwoSuffixes, in place of the numeric index gtest would use by
// default.
INSTANTIATE_TEST_SUITE_P(Addresses, OriginalPictureAddress, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::package
