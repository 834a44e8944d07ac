// Tab-separated output: one header line, then one record a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli {

// A JSON value as one field: texts as they are, numbers and true/false as
// JSON writes them, the zero time (unknown) and absent values empty. Tabs,
// line ends and other control characters, which would break the record,
// become U+FFFD; invalid UTF-8 too.
std::string TsvField(const nlohmann::json& v);
// The fields joined by tabs, with a line end.
std::string TsvLine(const std::vector<std::string>& fields);
// One JSON object a line, as the API writes its answers.
std::string JsonLine(const nlohmann::json& v);

}  // namespace cli
