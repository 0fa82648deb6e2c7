// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "Child.h"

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

// Runs the role |program| names ("quendra-rcv-parser") with |arguments|, as main does where the
// tool was started as a role's program: the role's status, or nothing where it names none.
std::optional<int> runRoleProgram(const std::string& program,
                                  const std::vector<std::string>& arguments);

// What each role's program enters before it runs: where the kernel gives it, an empty root in
// namespaces of its own (Privileges.h), in which no path leads anywhere, and from then on the
// death signal that a new namespace cleared, set again (not in a sanitizer build, whose runtime
// reads /proc); then a bound of |threads| on its threads, counted as the kernel counts them.
// Says under |who| where |verbose| what it could not enter, and ends the process where it was
// left in a namespace it cannot use.
void enterEmptyRoot(const std::string& who, bool verbose, uint64_t threads);

}  // namespace quendra_tool
