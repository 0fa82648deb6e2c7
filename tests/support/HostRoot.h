// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace quendra_test {

// A temporary directory that stands in for the device's root file system while the object
// lives: QUENDRA_HOST_ROOT points at it, and it is removed with everything in it afterwards.
class HostRoot {
  public:
    HostRoot();
    ~HostRoot();
    HostRoot(const HostRoot&) = delete;
    HostRoot& operator=(const HostRoot&) = delete;

    const std::string& path() const { return mPath; }
    // Creates or removes a file at |relative| (for example "system/lib/libvelkit.so").
    void setFile(const std::string& relative, bool present);

  private:
    std::string mPath;
};

}  // namespace quendra_test
