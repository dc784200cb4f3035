/*
 * Writes an output file through a locked temporary and swaps it in by rename once its length and
 * sync are good. OpenWholeFile fills a WholeFile with the descriptor, WriteWholeFile appends to
 * it, and FinishWholeFile or DiscardWholeFile closes it and takes it off a shared list of open
 * files. The first failure stays in the WholeFile, so later steps are skipped until
 * FinishWholeFile turns that errno into text with WriteProblem. DiscardAllWholeFiles works from
 * the list alone.
 */
#include "apps/twacquire/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/kernel/files.h"

namespace {

using plat::BaseName;
using plat::FolderOf;

// Holds bare pointers, so a WholeFile must stay at its address from OpenWholeFile until it is
// finished or discarded.
std::vector<WholeFile*>& OpenFiles() {
    static std::vector<WholeFile*> files;
    return files;
}

void Forget(WholeFile& f) {
    auto& files = OpenFiles();
    files.erase(std::remove(files.begin(), files.end(), &f), files.end());
}

// Keeps the first errno, since later ones may be mere consequences of it. A zero err becomes EIO,
// because an error of 0 means "no failure" to the other functions.
bool Fail(WholeFile& f, int err) {
    if (!f.error) f.error = err ? err : EIO;
    return false;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder and answer EINVAL; that counts as success. errno is
    // read here, before close() can change it.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

// A name beside the target, hidden, for the temporary.
std::string TempPattern(const std::string& target) {
    const std::string folder = FolderOf(target);
    // Folder /a and name out.tif give /a/.out.tif.XXXXXX; for the root the folder is left out, or
    // the path would start with two slashes.
    return (folder == "/" ? "" : folder) + "/." + BaseName(target) + ".XXXXXX";
}

// Temporaries of this target that an earlier run left when it was killed:
// each run holds a lock on its own, so one without a lock has no owner.
void RemoveStaleTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target), prefix = "." + BaseName(target) + ".";
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The 6 is the length of the XXXXXX part: for out.tif the prefix .out.tif. has 9
        // characters, so only names of 15 are looked at.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = folder + "/" + name;
        // O_NONBLOCK keeps a FIFO of that name from blocking the open, and O_NOFOLLOW refuses a
        // symbolic link.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        // LOCK_NB fails at once when a living run holds the lock, and that file stays. The system
        // drops a killed run's lock along with its descriptors.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

}  // namespace

std::string WriteProblem(int err, const std::string& path) {
    const std::string folder = FolderOf(path);
    struct stat st;
    switch (err) {
        case ENOENT:
            if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " does not exist";
            return "cannot write " + path + ": " + std::strerror(err);
        case ENOTDIR: return "cannot write " + path + ": " + folder + " is not a folder";
        case EACCES:
        case EPERM: return "no permission to write " + path + " (in the folder " + folder + ")";
        case EROFS: return "cannot write " + path + ": the folder " + folder + " is on a read-only file system";
        case ENOSPC: return "the disk is full: " + path + " could not be written whole";
        case EDQUOT: return "the disk quota is used up: " + path + " could not be written whole";
        case EFBIG: {
            struct rlimit limit;
            if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                return "the file size limit (ulimit -f, " + std::to_string(limit.rlim_cur) + " bytes) is too small for " + path;
            return "the file is too large for the file system: " + path;
        }
        case EISDIR: return "cannot write " + path + ": it is a folder";
        default: return "cannot write " + path + ": " + std::strerror(err);
    }
}

bool OpenWholeFile(WholeFile& f, const std::string& target, bool named, std::string* error) {
    f = WholeFile{};
    f.target = target;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        f.error = EISDIR;
        *error = WriteProblem(EISDIR, target);
        return false;
    }
#ifdef O_TMPFILE
    // Locked too: it gets a name for a moment before the rename (see RemoveStaleTemporaries).
    if (!named && (f.fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644)) >= 0)
        ::flock(f.fd, LOCK_EX | LOCK_NB);
#endif
    // Reached when a name was asked for, or when O_TMPFILE is not defined or its open failed.
    if (f.fd < 0) {
        RemoveStaleTemporaries(target);
        for (int attempt = 0; attempt < 10 && f.fd < 0; ++attempt) {
            std::string pattern = TempPattern(target);
            f.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (f.fd < 0) break;
            // Locked before another run's sweep could take it for a stale one.
            struct stat mine, named;
            ::flock(f.fd, LOCK_EX | LOCK_NB);  // ours while we live (see RemoveStaleTemporaries)
            // Between mkostemp and the lock another run may have swept the name away. Then stat
            // fails or finds a different inode, and the loop tries a new name.
            if (::fstat(f.fd, &mine) == 0 && ::stat(pattern.c_str(), &named) == 0 && mine.st_ino == named.st_ino) {
                f.tempName = pattern;
            } else {
                ::close(f.fd);
                f.fd = -1;
                errno = EEXIST;
            }
        }
    }
    if (f.fd < 0) {
        f.error = errno;
        *error = WriteProblem(f.error, target);
        return false;
    }
    // The file gets the permissions a new file of the user gets (or the old file's).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(f.fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
    OpenFiles().push_back(&f);
    return true;
}

bool WriteWholeFile(WholeFile& f, const void* data, size_t bytes) {
    if (f.error) return false;
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(f.fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 is treated as a full disk; going round again could loop forever.
        if (n <= 0) return Fail(f, n < 0 ? errno : ENOSPC);
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool FinishWholeFile(WholeFile& f, uint64_t expectedBytes, std::string* error) {
    struct stat st;
    if (!f.error && ::fstat(f.fd, &st) != 0) Fail(f, errno);
    if (!f.error && expectedBytes != 0 && static_cast<uint64_t>(st.st_size) != expectedBytes) Fail(f, ENOSPC);
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // a file with missing contents.
    if (!f.error && ::fsync(f.fd) != 0) Fail(f, errno);
    if (!f.error && f.tempName.empty()) {
        // Give the nameless file a name beside the target first: link() cannot replace.
        std::string name = TempPattern(f.target);
        for (int attempt = 0; attempt < 100 && f.tempName.empty() && !f.error; ++attempt) {
            name = TempPattern(f.target);
            const int probe = ::mkstemp(name.data());  // a unique name, then free for the link
            if (probe < 0) {
                Fail(f, errno);
                break;
            }
            ::close(probe);
            ::unlink(name.c_str());
            const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
            // The /proc entry is a symbolic link, and AT_SYMLINK_FOLLOW makes linkat link the open
            // file behind it. EEXIST means the name was taken again since the unlink, so the loop
            // tries another.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) f.tempName = name;
            else if (errno != EEXIST) Fail(f, errno);
        }
    }
    if (!f.error && std::rename(f.tempName.c_str(), f.target.c_str()) != 0) Fail(f, errno);
    if (f.error) {
        *error = WriteProblem(f.error, f.target);
        DiscardWholeFile(f);
        return false;
    }
    f.tempName.clear();
    // The rename is a change to the folder, which the file's own fsync need not cover.
    SyncFolder(FolderOf(f.target));
    ::close(f.fd);
    f.fd = -1;
    Forget(f);
    return true;
}

// Can be called again, or after FinishWholeFile: the empty name and the descriptor of -1 leave it
// nothing to do. The error stays set for the caller to read.
void DiscardWholeFile(WholeFile& f) {
    if (!f.tempName.empty()) ::unlink(f.tempName.c_str());
    f.tempName.clear();
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    Forget(f);
}

// Each discard takes its file off the list through Forget, which is what ends the loop.
void DiscardAllWholeFiles() {
    while (!OpenFiles().empty()) DiscardWholeFile(*OpenFiles().back());
}
