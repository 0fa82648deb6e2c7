// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <seccomp.h>
#include <stdint.h>

#include <vector>

#include "Sandbox.h"

namespace quendra_tool {

// One entry of an allowlist: a system call, allowed (or given another action) where its
// arguments compare as |args| say; no comparison allows it whatever its arguments.
struct SyscallRule {
    int syscall;
    uint32_t action;
    std::vector<scmp_arg_cmp> args;
};

// |policy|'s rules, from its named groups. |sanitizer| adds what a sanitizer's runtime needs.
std::vector<SyscallRule> policyRules(ProcessPolicy policy, const Descriptors& descriptors,
                                     bool sanitizer);

}  // namespace quendra_tool
