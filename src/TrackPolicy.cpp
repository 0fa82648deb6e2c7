// SPDX-License-Identifier: Apache-2.0
#include <quendra.h>

namespace android {

// Zero-initialised static storage: loading the library runs no code to set it up.
int gQRNMM_TrackPolicy;

}  // namespace android
