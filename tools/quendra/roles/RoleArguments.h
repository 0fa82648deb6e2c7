// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace quendra_tool {

// A role's options as the arguments of the program image it runs as (Child::exec): NAME=VALUE
// each, in any order, the value any bytes but NUL (a file's name as given).
class RoleArguments {
  public:
    explicit RoleArguments(const std::vector<std::string>& arguments);

    void add(const std::string& name, const std::string& value);
    void add(const std::string& name, uint64_t value) { add(name, std::to_string(value)); }
    const std::vector<std::string>& all() const { return mArguments; }

    std::optional<std::string> text(const std::string& name) const;
    // Where it is there, and a decimal number: nothing otherwise.
    std::optional<uint64_t> number(const std::string& name) const;

  private:
    std::vector<std::string> mArguments;
};

}  // namespace quendra_tool
