// SHA-256 of a byte string, as lower-case hex: the digests that tests/fixtures keep of
// outputs too large to keep whole (sha256sum prints the same).
#pragma once

#include <string>
#include <string_view>

namespace zelvo::testing {

std::string Sha256Hex(std::string_view bytes);

}  // namespace zelvo::testing
