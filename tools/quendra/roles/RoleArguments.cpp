// SPDX-License-Identifier: Apache-2.0
#include "RoleArguments.h"

namespace quendra_tool {

// Holds options as NAME=VALUE strings: add() appends them, text() finds the first that matches,
// and number() reads that text as decimal.
RoleArguments::RoleArguments(const std::vector<std::string>& arguments) : mArguments(arguments) {}

void RoleArguments::add(const std::string& name, const std::string& value) {
    mArguments.push_back(name + "=" + value);
}

std::optional<std::string> RoleArguments::text(const std::string& name) const {
    for (const std::string& argument : mArguments) {
        // The "=" must follow the name at once, so "track" does not match "tracks=2"; the size
        // test keeps that index in range.
        if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
            argument[name.size()] == '=') {
            return argument.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> RoleArguments::number(const std::string& name) const {
    const std::optional<std::string> value = text(name);
    // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so stoull cannot overflow. Signs and spaces are refused.
    if (!value || value->empty() || value->size() > 19 ||
        value->find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(*value);
}

}  // namespace quendra_tool
