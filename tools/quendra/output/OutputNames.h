// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <string>

namespace quendra_tool {

// The name rcv gives, in the folder it writes into, the RCV file of track |track| of |input|: the
// input's file name without its last extension, the track's index and ".rcv", so that the name
// says where the track came from whatever the input holds: track 1 of "clips/talk.asf" is
// "talk.1.rcv", of "clips/.hidden" ".hidden.1.rcv". Only the input's last name counts: the result
// never holds a slash, and never names "." or "..".
std::string rcvNameInFolder(const std::string& input, uint32_t track);

}  // namespace quendra_tool
