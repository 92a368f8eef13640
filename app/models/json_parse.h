#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace velorin {

// Parses JSON text as `nlohmann::ordered_json::parse` does, with the same
// result (a repeated key keeps its first place and takes its last value),
// but in time linear in the text: the library looks up every new key of an
// object among all the keys before it. None for text that is not JSON.
std::optional<nlohmann::ordered_json> parseJson(std::string_view text);

} // namespace velorin
