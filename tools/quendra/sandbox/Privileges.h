// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "Result.h"

namespace quendra_tool {

// The user a process of the tool started as root runs as once it has dropped root: the
// kernel's overflow user, "nobody" on Debian and most systems, which owns no file.
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

// What a child of the tool keeps of the privileges it was started with (libcap-ng):
enum class Privileges {
    // Nothing: started as root, it becomes kUnprivilegedUser with no capability, no
    // supplementary group, an empty bounding set; otherwise it drops whatever capability it
    // holds. The parser and rcv's writer.
    kNone,
    // The right to read any file and search any folder (CAP_DAC_READ_SEARCH) and nothing else:
    // probe's walker, which opens the user's files for the parser. Started as root in a user
    // namespace of its own that maps every id (|ownUsers|), it becomes kUnprivilegedUser with
    // that right in the namespace, where it holds for every file, and no process outside it is
    // within its reach; without one, it stays uid 0, so that root's other processes, which hold
    // capabilities it does not, stay out of its reach (their /proc/PID/mem). Otherwise, it drops
    // every capability.
    kReading,
};

// Drops what |keep| does not keep, for good: the process's ids, capabilities and bounding set
// change together, and a thread started later has none of it back. Called before the process
// starts threads. Says why not where the kernel refuses.
Result<void> dropPrivileges(Privileges keep, bool ownUsers = false);

// Whether this process holds any capability.
bool holdsCapabilities();

// Limits on what a child may take, far above what any file needs: its address space (not in a
// sanitizer build, whose runtime reserves terabytes of it), and the threads it may run at once.
struct ResourceBounds {
    uint64_t addressSpace = 0;  // bytes (RLIMIT_AS); 0: as it was
    uint64_t threads = 0;       // 0: as it was
};

// The tasks that run as |uid| now, for a bound on threads: the kernel counts a user's tasks
// together (RLIMIT_NPROC) across the system. 0 where /proc cannot be read.
uint64_t tasksOfUser(uid_t uid);

// Whether this kernel counts a user's tasks in the user namespace they run in (Linux 5.14 and
// later), so that a process in a namespace of its own is bounded to |threads| of its own there.
bool countsTasksByNamespace();

// The tasks a thread bound set now is on top of: none in a user namespace the process made
// before its bound was set, where the kernel counts its tasks apart (|ownUsers|, Linux 5.14 and
// later); else every task its user runs now (tasksOfUser()).
uint64_t tasksCountedWith(bool ownUsers);

// Sets |bounds| on this process, its threads on top of |running| tasks (tasksCountedWith()): a
// thread that would take it past them is not started, and memory past them is not given. Said
// in one phrase where the kernel refuses.
Result<void> limitResources(const ResourceBounds& bounds, uint64_t running);

// What a process can be given of its own where the kernel allows an unprivileged user to make
// namespaces: a user namespace, whose processes cannot trace, nor open the memory of, any
// process outside it; and with it a mount namespace whose root is an empty, read-only file
// system, in which no path leads anywhere.
enum class Isolation { kNone, kOwnUsers, kEmptyRoot };

// What isolate() entered, and what the kernel did not give, in words.
struct Isolated {
    bool users = false;      // a user namespace of its own
    bool emptyRoot = false;  // and an empty root in a mount namespace of its own
    std::string unavailable;
};

// Enters |isolation| for good, mapping this process's ids to themselves and dropping the
// capabilities the new namespace gave it. Called before the process starts threads, and before
// its sandbox, which refuses new namespaces. Where the kernel gives no namespace (one built
// without them, or whose settings keep them from unprivileged users, or no /proc to set its ids
// through), or no empty root, |isolated| says why and the process runs on without it. Fails only
// where the process is left in a namespace it cannot use.
Result<void> isolate(Isolation isolation, Isolated* isolated);

}  // namespace quendra_tool
