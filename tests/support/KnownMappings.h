// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <set>
#include <vector>

#include "support/CodecId.h"

namespace quendra_test {

// The identifier table of the mapping, written down from the list of known codecs one result
// per row, independently of the library's switch.
struct Mapping {
    const char* name;
    const char** constant;  // the variable itself, so a test can see or change its current value
    std::vector<CodecId> ids;
};

const std::vector<Mapping>& knownMappings();

// Every identifier of the table.
std::set<uint32_t> knownIds();

}  // namespace quendra_test
