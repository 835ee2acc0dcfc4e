// The JSON value every output of the host is made of. Only the declaration:
// a header that names Json in a signature does not pull the whole library
// into each file that includes it; a file that builds or reads JSON
// includes <nlohmann/json.hpp> itself.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zubcal {

// Objects keep their keys in the order written, which is the record order.
using Json = nlohmann::ordered_json;

}  // namespace zubcal
