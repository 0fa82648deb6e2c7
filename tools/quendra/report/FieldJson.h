// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <type_traits>
#include <variant>

#include "ReportFields.h"

namespace quendra_tool {

// A field's value as JSON (nlohmann's json on the wire, its ordered_json in the JSON format):
// null where the field has none.
template <typename Json>
Json fieldJson(const FieldValue& value) {
    return std::visit(
            [](const auto& held) -> Json {
                if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>) {
                    return nullptr;
                } else {
                    return held;
                }
            },
            value);
}

}  // namespace quendra_tool
