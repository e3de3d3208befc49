// The HTTP client of the program: app::Http over libcurl's easy interface, one transfer per call
// on the caller's thread. Only http and https are spoken; certificates and host names are always
// verified; redirects are followed here, hop by hop, so every new address is checked before it
// is fetched.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/services.hpp"

namespace net {

std::shared_ptr<app::Http> curl_http();

// An address as it may be shown or logged: scheme, host, port and path, never userinfo, query
// or fragment (they can hold credentials). "(invalid address)" when it does not parse.
std::string display_url(std::string_view url);

}  // namespace net
