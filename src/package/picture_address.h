#pragma once
// original_picture_address: the address of the picture a marketplace host
// serves in full size and its own format. The hosts answer size and format
// variants under the original's name with a suffix ("x.jpg_400x400.jpg",
// "x.jpg_.webp", "x.jpg_Q90.jpg", "x.png_200x200q90.jpg", or two at once,
// "x.jpg_640x640Q90.jpg_.webp"); the package wants the original.
//
// Only a suffix in the address's last path segment that directly follows a
// picture extension (.jpg, .jpeg, .png, .gif, any case), begins with "_" and
// itself ends in a picture extension (those, or .webp) is removed; the query
// and fragment stay as they stand, and every other address is returned
// unchanged. Pure function, any thread.

#include <string>
#include <string_view>

namespace zantiro::package {

std::string original_picture_address(std::string_view address);

}  // namespace zantiro::package
