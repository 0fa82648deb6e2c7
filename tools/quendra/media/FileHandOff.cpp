#include "FileHandOff.h"

#include <android-base/cmsg.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace quendra_tool {
namespace {

// The files go over in batches, one message each (SOCK_SEQPACKET keeps each whole), with the
// descriptors of the batch's files attached in order: a message a file would cost the walker a
// system call, and the parser a wake-up, for every file. A batch goes when it is full, when its
// first file has waited kBatchWait, and at the end.
struct EntryHeader {
    uint64_t sequence;  // the walk's count of files found, this one included
    uint32_t pathSize;
    uint32_t errorSize;  // a file that could not be opened: why, after the path
    uint8_t fromWalk;
    uint8_t hasFile;
};

// A path longer than this (a tree far deeper than PATH_MAX) is handed over cut, with an error.
constexpr size_t kMaxPath = 60000;
constexpr size_t kMaxError = 1000;
constexpr size_t kMaxMessage = 64 << 10;  // well inside a socket's buffer
constexpr size_t kMaxFiles = 64;          // descriptors a message (the kernel takes 253)
constexpr std::chrono::milliseconds kBatchWait(2);

// The signals the parser may have been ended by that the walker passes on as its own: the
// user's (^C, a terminal gone, kill) and a reader of standard output gone (| head). Any other
// ends it with a line that says so.
bool passedOn(int signal) {
    return signal == SIGPIPE || signal == SIGINT || signal == SIGTERM || signal == SIGHUP ||
           signal == SIGQUIT;
}

[[noreturn]] void endAsTheParserEnded(pid_t parser) {
    int status = 0;
    while (waitpid(parser, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) exit(WEXITSTATUS(status));
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    if (passedOn(signal)) {
        ::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(signal);
    }
    fprintf(stderr,
            "quendra: probe: the parser ended by signal %d (%s); files after the last one "
            "reported were not probed\n",
            signal, strsignal(signal));
    exit(1);
}

class Batch {
  public:
    explicit Batch(int socket) : mSocket(socket) {}

    // Adds |found|, sending the batch first where it would not fit: false once the parser has
    // gone.
    bool add(uint64_t sequence, FoundFile found) {
        std::string path = found.path;
        std::string error = found.error.value_or("");
        if (path.size() > kMaxPath) {
            path.resize(kMaxPath);
            error = "cannot probe: the path is too long to hand to the parser";
        }
        if (error.size() > kMaxError) error.resize(kMaxError);
        const size_t size = sizeof(EntryHeader) + path.size() + error.size();
        if (mMessage.size() + size > kMaxMessage || mFds.size() == kMaxFiles) {
            if (!send()) return false;
        }
        if (mMessage.empty()) mFirst = std::chrono::steady_clock::now();
        EntryHeader header = {};
        header.sequence = sequence;
        header.pathSize = static_cast<uint32_t>(path.size());
        header.errorSize = static_cast<uint32_t>(error.size());
        header.fromWalk = found.fromWalk ? 1 : 0;
        header.hasFile = found.fd >= 0 && error.empty() ? 1 : 0;
        mMessage.append(reinterpret_cast<const char*>(&header), sizeof(header));
        mMessage += path;
        mMessage += error;
        // The descriptor stays open until the batch is sent.
        if (header.hasFile) mFds.push_back(std::move(found.fd));
        if (std::chrono::steady_clock::now() - mFirst >= kBatchWait) return send();
        return true;
    }

    bool send() {
        if (mMessage.empty()) return true;
        std::vector<int> fds;
        for (const android::base::unique_fd& fd : mFds) fds.push_back(fd.get());
        ssize_t sent;
        while ((sent = android::base::SendFileDescriptorVector(mSocket, mMessage.data(),
                                                               mMessage.size(), fds)) < 0 &&
               errno == EINTR) {
        }
        mMessage.clear();
        mFds.clear();
        return sent >= 0;  // a failed send: the parser has gone
    }

  private:
    int mSocket;
    std::string mMessage;
    std::vector<android::base::unique_fd> mFds;
    std::chrono::steady_clock::time_point mFirst;
};

// The walker: walks and hands over, then ends as the parser does.
[[noreturn]] void walk(android::base::unique_fd socket, const std::vector<std::string>& paths,
                       Links links, pid_t parser) {
    // A parser that has gone shows as a failed send, not as a signal that ends the walker.
    signal(SIGPIPE, SIG_IGN);
    FilePolicy walker;
    walker.readAnywhere = true;
    enterSandbox(walker);  // the parser reports what the kernel could not do
    DirectoryWalk files(paths, links);
    Batch batch(socket);
    uint64_t sequence = 0;
    bool parserThere = true;
    while (std::optional<FoundFile> found = files.next()) {
        if (!(parserThere = batch.add(++sequence, std::move(*found)))) break;
    }
    if (parserThere) batch.send();
    socket.reset();  // the end of the files, for the parser
    endAsTheParserEnded(parser);
}

}  // namespace

FileHandOff::~FileHandOff() = default;

Result<std::unique_ptr<FileHandOff>> FileHandOff::start(const std::vector<std::string>& paths,
                                                        Links links, const FilePolicy& parserFiles,
                                                        SandboxReport* parserSandbox) {
    using Started = Result<std::unique_ptr<FileHandOff>>;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return Started::failure(std::string("cannot make a socket for the parser: ") +
                                strerror(errno));
    }
    android::base::unique_fd walkerEnd(pair[0]), parserEnd(pair[1]);
    const pid_t walker = getpid();
    fflush(nullptr);
    const pid_t parser = fork();
    if (parser < 0) {
        return Started::failure(std::string("cannot start the parser: ") + strerror(errno));
    }
    if (parser > 0) {
        parserEnd.reset();
        walk(std::move(walkerEnd), paths, links, parser);
    }
    walkerEnd.reset();
    // The parser does not outlive the walker, which the user's shell waits for.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != walker) _exit(1);
    *parserSandbox = enterSandbox(parserFiles);
    return std::unique_ptr<FileHandOff>(new FileHandOff(std::move(parserEnd)));
}

std::optional<FoundFile> FileHandOff::next() {
    if (mAt == mMessage.size()) {
        mMessage.resize(kMaxMessage);
        mFds.clear();
        ssize_t got;
        while ((got = android::base::ReceiveFileDescriptorVector(
                        mSocket, mMessage.data(), mMessage.size(), kMaxFiles, &mFds)) < 0 &&
               errno == EINTR) {
        }
        if (got <= 0) return std::nullopt;  // the walk is done (or the walker is gone)
        mMessage.resize(static_cast<size_t>(got));
        mAt = 0;
        mNextFd = 0;
    }
    EntryHeader header;
    if (mMessage.size() - mAt < sizeof(header)) return std::nullopt;
    memcpy(&header, mMessage.data() + mAt, sizeof(header));
    mAt += sizeof(header);
    if (mMessage.size() - mAt < size_t{header.pathSize} + header.errorSize) return std::nullopt;
    FoundFile found;
    found.path.assign(mMessage.data() + mAt, header.pathSize);
    mAt += header.pathSize;
    if (header.errorSize > 0) found.error.emplace(mMessage.data() + mAt, header.errorSize);
    mAt += header.errorSize;
    found.fromWalk = header.fromWalk != 0;
    if (header.hasFile && mNextFd < mFds.size()) found.fd = std::move(mFds[mNextFd++]);
    if (header.hasFile && found.fd < 0 && !found.error) found.error = "cannot probe: no descriptor";
    mFound = header.sequence;
    return found;
}

}  // namespace quendra_tool
