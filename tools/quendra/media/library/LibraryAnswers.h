// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ProbeReport.h"

namespace quendra_tool {

// The library's answers for each track of |file|: FourCC2MIME for the identifier the container
// stores (and whether it logged a miss), isDivXSupported for a DivX code. A track whose
// container stores no identifier is not asked about: 0 would be a miss that says nothing of the
// track. probe asks in its front end, which alone may read the DivX marker: the parser opens
// nothing.
void askLibrary(TrackReport* track);
void askLibrary(FileReport* file);

}  // namespace quendra_tool
