#pragma once
// PackageLayout: which Taobao Assistant import layout a data package is
// written in - the 4.x layout (one header line, 46 columns) or the 5.x
// layout (three header lines, 44 columns). One value decides, for a whole
// run, the header, every data line, the picture type codes and the freight
// payer's code, so that a header and its lines always agree. A plain value;
// any thread.

namespace zantiro::model {

enum class PackageLayout { v4, v5 };

// The layout a saved layout_version names: 4 gives v4; 5, and 0 before any
// settings were loaded, give v5.
constexpr PackageLayout package_layout_of(int layout_version) {
  return layout_version == 4 ? PackageLayout::v4 : PackageLayout::v5;
}

}  // namespace zantiro::model
