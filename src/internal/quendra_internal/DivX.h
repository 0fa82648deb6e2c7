// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include "FourCC.h"

namespace quendra_internal {

// What the DivX decision reads. "True" switches DivX off, "False" switches it on, both as
// case-insensitive prefixes of the untrimmed value; anything else leaves the verdict to the marker
// library.
constexpr char kDisableDivxProperty[] = "velmm.player.disabledivx";
constexpr char kPropertyNotSet[] = "NotSet";
constexpr char kDivxDisabled[] = "True";
constexpr char kDivxEnabled[] = "False";

// The library whose presence in the system image means DivX may be played. It is only looked
// for, never loaded, and it lives in /system/lib/ on 64-bit devices too.
constexpr char kMarkerLibrary[] = "/system/lib/libvelkit.so";

// A host has no system image: there the marker is looked up under this folder when the variable
// is set and not empty. A device build reads no environment.
constexpr char kHostRootVariable[] = "QUENDRA_HOST_ROOT";

// The six codes the decision is for. "DIV1", "DIV2", "DIV4" and mixed-case forms are not among
// them.
constexpr uint32_t kDivxCodes[] = {FourCC("DIVX"), FourCC("divx"), FourCC("DX50"),
                                   FourCC("dx50"), FourCC("DIV3"), FourCC("div3")};

constexpr bool isDivxCode(uint32_t id) {
    for (uint32_t code : kDivxCodes) {
        if (code == id) return true;
    }
    return false;
}

}  // namespace quendra_internal
