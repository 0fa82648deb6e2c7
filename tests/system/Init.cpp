// SPDX-License-Identifier: Apache-2.0
// The first process of a booted test system (scripts/run-system-tests): it mounts what the tests
// need, says which kernel this is and what it offers the sandbox, runs every test program on the
// list in a process of its own, as many at once as the system has processors, and powers the
// machine off. The console is all the host sees: each program's GoogleTest output, whole once
// it has ended, a line for each program, and a last line with the verdict, which the host reads
// back.

#include <errno.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the kernel leaves out of an initramfs: the devices first, since the console is among them.
// The initramfs itself is a tmpfs, so /tmp is written there; a file system mounted on /tmp would
// hide the programs of a build made under it.
struct Mount {
    const char* type;
    const char* target;
    const char* options;
};
constexpr Mount kMounts[] = {
        {"devtmpfs", "/dev", nullptr},
        {"devpts", "/dev/pts", "ptmxmode=0666"},  // terminals, which tests open as a user would
        {"proc", "/proc", nullptr},
        {"sysfs", "/sys", nullptr},
        {"securityfs", "/sys/kernel/security", nullptr},  // the active security modules
};

// The names a system's device manager would add, which programs open as files.
struct Link {
    const char* target;
    const char* path;
};
constexpr Link kLinks[] = {
        {"/proc/self/fd", "/dev/fd"},
        {"/proc/self/fd/0", "/dev/stdin"},
        {"/proc/self/fd/1", "/dev/stdout"},
        {"/proc/self/fd/2", "/dev/stderr"},
};

constexpr const char* kList = "/system-tests.txt";
// A program that hangs is ended, and the next one runs: at a bound that media_test, the longest,
// keeps well within when emulated on a loaded machine.
constexpr unsigned kProgramSeconds = 1200;
// Every line of the host's interest starts so, apart from GoogleTest's own.
constexpr const char* kMark = "quendra-system:";

// The initramfs's own root (rootfs) has no mount above it, and pivot_root, with which the tool
// gives its sandboxed processes an empty root, refuses to move it. As switch_root leaves a
// system, the tests run under a mount of its own moved over it: a bind mount of the same files.
void ownRoot() {
    mkdir("/.root", 0755);
    if (mount("/", "/.root", nullptr, MS_BIND | MS_REC, nullptr) != 0 || chdir("/.root") != 0 ||
        mount(".", "/", nullptr, MS_MOVE, nullptr) != 0 || chroot(".") != 0 || chdir("/") != 0) {
        fprintf(stderr, "%s cannot mount the root over itself: %s\n", kMark, strerror(errno));
    }
}

void mountAll() {
    ownRoot();
    mkdir("/tmp", 01777);
    for (const Mount& m : kMounts) {
        mkdir(m.target, 0755);
        if (mount(m.type, m.target, m.type, 0, m.options) != 0) {
            fprintf(stderr, "%s cannot mount %s on %s: %s\n", kMark, m.type, m.target,
                    strerror(errno));
        }
    }
    for (const Link& l : kLinks) {
        if (symlink(l.target, l.path) != 0) {
            fprintf(stderr, "%s cannot link %s: %s\n", kMark, l.path, strerror(errno));
        }
    }
}

// The kernel starts init with no console when the initramfs has no /dev/console: take it from
// the devices just mounted.
void openConsole() {
    const int console = open("/dev/console", O_RDWR | O_NOCTTY);
    if (console < 0) return;
    for (int fd = 0; fd <= 2; ++fd) dup2(console, fd);
    if (console > 2) close(console);
}

std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return std::string("unreadable: ") + strerror(errno);
    return line;
}

std::string landlockAbi() {
    const long abi =
            syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi >= 0) return "ABI " + std::to_string(abi);
    // EOPNOTSUPP: built in, but not on the boot's lsm= list; ENOSYS: not built in.
    return std::string("none (") + strerror(errno) + ")";
}

// Seconds since the kernel started, as the kernel counts them.
std::string uptime() {
    const std::string line = firstLine("/proc/uptime");
    return line.substr(0, line.find(' ')) + " s";
}

void describeSystem() {
    struct utsname names;
    uname(&names);
    printf("%s init started at %s\n", kMark, uptime().c_str());
    printf("%s uname -m -r: %s %s\n", kMark, names.machine, names.release);
    printf("%s landlock: %s\n", kMark, landlockAbi().c_str());
    printf("%s lsm: %s\n", kMark, firstLine("/sys/kernel/security/lsm").c_str());
    printf("%s seccomp actions: %s\n", kMark,
           firstLine("/proc/sys/kernel/seccomp/actions_avail").c_str());
    fflush(stdout);
}

// A line of the list: what it runs, and how.
struct Program {
    std::vector<std::string> argv;
    bool first = false;  // one of the longest: started before the others, in shards
    unsigned shard = 0;  // GoogleTest's share of the program's tests this run takes, of |shards|
    unsigned shards = 1;
};

struct List {
    std::vector<Program> setups;    // "setup PATH ARG...": run first, as ctest runs a fixture
    std::vector<Program> programs;  // "program PATH FILTER": a test program
};

// The list's "setup" and "program" lines; its "file" and "emulator" lines are for the host that
// packs the files. A program marked first is run as |shards| runs, each of its own share of the
// tests (GoogleTest's sharding), so that the longest keeps every processor busy.
List readList(unsigned shards) {
    List list;
    std::ifstream in(kList);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        Program program;
        for (std::string word; words >> word;) program.argv.push_back(word);
        if (kind == "setup" && !program.argv.empty()) {
            list.setups.push_back(program);
        } else if (kind == "program" && (program.argv.size() == 2 || program.argv.size() == 3)) {
            program.first = program.argv.size() == 3 && program.argv[2] == "first";
            program.argv.resize(2);
            program.argv[1] = "--gtest_filter=" + program.argv[1];
            program.shards = program.first ? shards : 1;
            for (program.shard = 0; program.shard < program.shards; ++program.shard) {
                list.programs.push_back(program);
            }
        }
    }
    // The longest first, so that the rest run beside them instead of after.
    std::stable_partition(list.programs.begin(), list.programs.end(),
                          [](const Program& program) { return program.first; });
    return list;
}

std::string shown(const Program& program) {
    std::string line;
    for (const std::string& word : program.argv) line += (line.empty() ? "" : " ") + word;
    if (program.shards > 1) {
        line += " (shard " + std::to_string(program.shard + 1) + " of " +
                std::to_string(program.shards) + ")";
    }
    return line;
}

// Starts |program| as ctest would outside its per-test split: in /tmp, with no colours, its
// output into |output| (a new file), or onto the console where |output| is null.
pid_t start(const Program& program, const char* output) {
    const std::string totalShards = "GTEST_TOTAL_SHARDS=" + std::to_string(program.shards);
    const std::string shardIndex = "GTEST_SHARD_INDEX=" + std::to_string(program.shard);
    const pid_t child = fork();
    if (child == 0) {
        (void)!chdir("/tmp");
        if (output != nullptr) {
            const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
        }
        alarm(kProgramSeconds);  // kept across execve; SIGALRM ends the program
        std::vector<char*> argv;
        for (const std::string& word : program.argv)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("HOME=/tmp"),
                        const_cast<char*>("TMPDIR=/tmp"), const_cast<char*>("GTEST_COLOR=no"),
                        // The console's, as a login there would have it.
                        const_cast<char*>("TERM=linux"),
                        // This kernel is the run's alone: the tests that set its fs.protected_*
                        // run here, and only here.
                        const_cast<char*>("QUENDRA_TEST_KERNEL_SETTINGS=1"),
                        const_cast<char*>(totalShards.c_str()),
                        const_cast<char*>(shardIndex.c_str()), nullptr};
        execve(argv[0], argv.data(), envp);
        fprintf(stderr, "%s cannot run %s: %s\n", kMark, argv[0], strerror(errno));
        _exit(127);
    }
    return child;
}

// Waits for any child; |status| is how it ended.
pid_t reap(int* status) {
    pid_t child;
    while ((child = waitpid(-1, status, 0)) < 0 && errno == EINTR) {
    }
    return child;
}

// Copies what a program wrote onto the console, whole.
void show(const std::string& output) {
    const int fd = open(output.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) {
        for (ssize_t done = 0, put; done < n; done += put) {
            put = write(STDOUT_FILENO, buffer + done, n - done);
            if (put < 0 && errno != EINTR) return;
            if (put < 0) put = 0;
        }
    }
    close(fd);
    unlink(output.c_str());
}

std::string describeStatus(int status) {
    if (status < 0) return "not started";
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "ended";
}

}  // namespace

int main(int argc, char** argv) {
    // Run as anything but the first process, this program stands in for the emulator a cross
    // build's tests run the tool through: here the tool runs natively.
    if (getpid() != 1) {
        if (argc < 2) return 127;
        execv(argv[1], argv + 1);
        fprintf(stderr, "%s: %s\n", argv[1], strerror(errno));
        return 127;
    }
    mountAll();
    openConsole();
    describeSystem();

    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const size_t sideBySide = processors > 1 ? static_cast<size_t>(processors) : 1;
    const List list = readList(static_cast<unsigned>(sideBySide));
    int failed = 0;
    auto ended = [&failed](const Program& program, int status) {
        const bool passed = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!passed) ++failed;
        printf("%s ran: %s: %s\n", kMark, program.argv[0].c_str(), describeStatus(status).c_str());
        fflush(stdout);
    };
    // The setups one after the other, onto the console. A setup that fails fails the run as a
    // program does; the programs still run, and say what they miss.
    for (const Program& program : list.setups) {
        printf("%s run: %s\n", kMark, shown(program).c_str());
        fflush(stdout);
        const pid_t child = start(program, nullptr);
        int status = -1;
        if (child > 0) {
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        ended(program, status);
    }
    // The programs side by side, one for each processor (the tests that change a kernel setting
    // take a lock for it, tests/support/Sysctl.h), each shown whole as it ends.
    std::map<pid_t, size_t> running;  // each child's index in the list
    size_t next = 0;
    while (next < list.programs.size() || !running.empty()) {
        while (next < list.programs.size() && running.size() < sideBySide) {
            const std::string output = "/tmp/quendra-system-output-" + std::to_string(next);
            const pid_t child = start(list.programs[next], output.c_str());
            if (child < 0) {
                printf("%s run: %s\n", kMark, shown(list.programs[next]).c_str());
                ended(list.programs[next], -1);
            } else {
                running[child] = next;
            }
            ++next;
        }
        if (running.empty()) continue;
        int status = 0;
        const pid_t child = reap(&status);
        if (child < 0) break;
        const auto found = running.find(child);
        if (found == running.end()) continue;  // an orphan the kernel gave to init
        const Program& program = list.programs[found->second];
        printf("%s run: %s\n", kMark, shown(program).c_str());
        fflush(stdout);
        show("/tmp/quendra-system-output-" + std::to_string(found->second));
        ended(program, status);
        running.erase(found);
    }
    // An empty list proves nothing: it fails as a program that fails.
    if (list.programs.empty()) {
        printf("%s no test programs on %s\n", kMark, kList);
        ++failed;
    }
    printf("%s tests ended at %s\n", kMark, uptime().c_str());
    printf("%s result: %zu programs, %d failed\n", kMark, list.setups.size() + list.programs.size(),
           failed);
    fflush(stdout);

    sync();
    reboot(RB_POWER_OFF);
    // Powering off failed: init ending makes the kernel panic, and panic=-1 ends the machine.
    return 1;
}
