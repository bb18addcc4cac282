#pragma once
// Addresses as users type them into the address box or on the command line:
// "shop123.taobao.com", "https://shop123.taobao.com" and
// "http://shop123.taobao.com/" all name the same shop. usable_address gives
// the one form that recognition, fetches and item rows work with. A pure
// function without errors; any thread.

#include <string>
#include <string_view>

namespace zantiro::acquire {

// `typed` without surrounding blanks, "http://" put before an address that
// names no scheme, "https://" (any letter case) taken as "http://", and "/"
// after a host that nothing follows or that a "?" or "#" follows at once.
// Path, query and the host's port stay as typed; an address of another
// scheme is only trimmed (recognition then refuses it as before).
std::string usable_address(std::string_view typed);

}  // namespace zantiro::acquire
