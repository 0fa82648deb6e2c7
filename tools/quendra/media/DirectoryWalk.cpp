#include "DirectoryWalk.h"

#include <fts.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>

namespace quendra_tool {
namespace {

int byName(const FTSENT** a, const FTSENT** b) {
    return strcmp((*a)->fts_name, (*b)->fts_name);
}

struct FtsCloser {
    void operator()(FTS* fts) const { fts_close(fts); }
};

// fts keeps one path buffer and the entries of the folders on the way down, so memory follows
// the depth. FTS_PHYSICAL: links inside are not followed; FTS_NOCHDIR: the process's working
// folder never changes, so relative paths stay good.
void walk(const std::string& root, std::vector<FoundFile>* found) {
    char* roots[] = {const_cast<char*>(root.c_str()), nullptr};
    std::unique_ptr<FTS, FtsCloser> fts(
            fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_COMFOLLOW, byName));
    if (!fts) {
        found->push_back(
                {root, false, std::string("cannot walk the directory: ") + strerror(errno)});
        return;
    }
    while (FTSENT* entry = fts_read(fts.get())) {
        switch (entry->fts_info) {
            case FTS_F:
                found->push_back({entry->fts_path, true, std::nullopt});
                break;
            case FTS_SL: {
                struct stat st;
                if (stat(entry->fts_accpath, &st) == 0 && S_ISREG(st.st_mode)) {
                    found->push_back({entry->fts_path, true, std::nullopt});
                }
                break;
            }
            case FTS_DNR:
            case FTS_ERR:
            case FTS_NS:
                found->push_back(
                        {entry->fts_path, true,
                         std::string(entry->fts_info == FTS_DNR ? "cannot list the directory: "
                                                                : "cannot walk: ") +
                                 strerror(entry->fts_errno)});
                break;
            default:  // folders on the way in and out, FIFOs, sockets, devices, dangling links
                break;
        }
    }
}

}  // namespace

std::vector<FoundFile> findFiles(const std::vector<std::string>& paths) {
    std::vector<FoundFile> found;
    for (const std::string& path : paths) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            walk(path, &found);
        } else {
            found.push_back({path, false, std::nullopt});
        }
    }
    return found;
}

}  // namespace quendra_tool
