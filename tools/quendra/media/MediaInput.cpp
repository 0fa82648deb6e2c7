// SPDX-License-Identifier: Apache-2.0
#include "MediaInput.h"

namespace quendra_tool {

Result<MediaInput> openMediaInput(ByteSource& source, const std::string& name,
                                  const Deadline& deadline, MediaReader::Depth depth) {
    MediaInput input;
    Result<bool> rcvFile = rcv::startsAsRcv(source);
    if (!rcvFile) return Result<MediaInput>::failure(rcvFile.reason());
    if (*rcvFile) {
        input.rcv = std::make_unique<rcv::RcvReader>(source);
        Result<rcv::StoredHeader> header = input.rcv->readHeader();
        if (!header) return Result<MediaInput>::failure(header.reason());
        input.header = std::move(*header);
        return input;
    }
    input.media = std::make_unique<MediaReader>();
    if (Result<void> opened = input.media->open(source, name, deadline, depth); !opened) {
        return Result<MediaInput>::failure(opened.reason());
    }
    return input;
}

}  // namespace quendra_tool
