// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace quendra_test {

// The kernel's settings belong to the machine: a run on a user's machine leaves them as they
// are. The booted test systems, whose kernel is the run's alone, say so in this variable, and only
// there do the tests that set them run.
constexpr const char* kKernelSettingsVariable = "QUENDRA_TEST_KERNEL_SETTINGS";
inline bool kernelSettingsAreOurs() {
    const char* value = getenv(kKernelSettingsVariable);
    return value != nullptr && strcmp(value, "1") == 0;
}
constexpr const char* kKernelSettingsSkip =
        "it sets fs.protected_*, the machine's: it runs in the booted systems only "
        "(scripts/run-system-tests)";

// Held by every test that sets a kernel setting, for as long as it runs: the settings are the
// machine's, and ctest runs the tests of every program at once.
class KernelSettingsLock {
  public:
    KernelSettingsLock()
        : mFd(open("/tmp/quendra-test-kernel-settings.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (mFd >= 0) flock(mFd, LOCK_EX);
    }
    ~KernelSettingsLock() {
        if (mFd >= 0) close(mFd);
    }
    KernelSettingsLock(const KernelSettingsLock&) = delete;
    KernelSettingsLock& operator=(const KernelSettingsLock&) = delete;

  private:
    int mFd;
};

// Sets a kernel setting under /proc/sys for as long as the object lives, then puts it back.
// Only root may, and only where the kernel is the run's own (kernelSettingsAreOurs): set() says
// whether it took. A test holds a KernelSettingsLock meanwhile.
class SysctlSetting {
  public:
    explicit SysctlSetting(std::string name) : mPath("/proc/sys/" + std::move(name)) {
        std::ifstream in(mPath);
        mSaved = static_cast<bool>(in >> mOld);
    }
    ~SysctlSetting() {
        if (mChanged) write(mOld);
    }
    SysctlSetting(const SysctlSetting&) = delete;
    SysctlSetting& operator=(const SysctlSetting&) = delete;

    bool set(const std::string& value) {
        if (!kernelSettingsAreOurs() || !mSaved || !write(value)) return false;
        mChanged = true;
        std::ifstream in(mPath);
        std::string now;
        return static_cast<bool>(in >> now) && now == value;
    }

  private:
    bool write(const std::string& value) {
        std::ofstream out(mPath);
        out << value << '\n';
        out.flush();
        return static_cast<bool>(out);
    }

    std::string mPath;
    std::string mOld;
    bool mSaved = false;
    bool mChanged = false;
};

}  // namespace quendra_test
