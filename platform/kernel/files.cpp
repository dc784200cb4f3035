/*
 * Carries the 16-bit Windows file calls on POSIX descriptors: an HFILE here is the descriptor
 * itself. The open calls first pass the path through ResolveExistingPath, which settles its last
 * component without regard to case, then hand the descriptor to Track so that open files can be
 * counted. Reads, writes and seeks first spend a shared failure counter that tests may arm. Disk
 * space questions go to test overrides before the host, and the table of per-folder test disks is
 * used only under its mutex.
 */
#include "platform/kernel/files.h"

#include "platform/user/message_box.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace plat {
namespace {

std::atomic<unsigned> g_failWrite{0}, g_failSeek{0}, g_failRead{0};
std::atomic<uint64_t> g_diskFree{UINT64_MAX};
std::atomic<int> g_openFiles{0};

// Counts an armed counter down by one and reports true for the call that takes it from 1 to 0.
// Armed with 3, two calls pass, the third fails, and later calls pass because the counter rests at
// 0. The exchange loop keeps two threads from spending the same step; a failed exchange reloads n.
bool Trip(std::atomic<unsigned>& counter) {
    unsigned n = counter.load();
    while (n != 0) {
        if (counter.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}


// Only a successful open raises the count that _lclose lowers, so descriptors opened by other
// means should not be closed through _lclose.
HFILE Track(int fd) {
    if (fd >= 0) ++g_openFiles;
    return fd >= 0 ? fd : HFILE_ERROR;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramFolder() {
    char buffer[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    const std::string p(buffer, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string ModuleFileName(HINSTANCE instance) {
    Dl_info info{};
    // dladdr accepts an address inside a loaded image, so the base address kept as the instance
    // handle is enough to find its file.
    if (!instance || !::dladdr(instance, &info) || !info.dli_fname || !*info.dli_fname) return {};
    return info.dli_fname;
}

std::string FindNameNoCase(const std::string& folder, const std::string& name) {
    const std::string where = folder.empty() ? "." : folder;
    struct stat st;
    // lstat rather than stat: a symbolic link whose target is gone still counts as the exact name.
    if (::lstat((where + "/" + name).c_str(), &st) == 0) return name;
    DIR* dir = ::opendir(where.c_str());
    if (!dir) return {};
    std::string best;
    while (dirent* entry = ::readdir(dir))
        if (::strcasecmp(entry->d_name, name.c_str()) == 0 && (best.empty() || best > entry->d_name)) best = entry->d_name;
    ::closedir(dir);
    return best;
}

std::string ResolveExistingPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return path;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string found = FindNameNoCase(FolderOf(path), name);
    if (found.empty()) return path;
    // Only the last component is corrected; the folder part is kept as given, slash included. With
    // "data/Scan.ini" asked for and "SCAN.INI" on disk, this gives "data/SCAN.INI". A path without
    // a slash stays without one.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + found;
}

HFILE _lcreat(const char* path, int) {
    if (!path) return HFILE_ERROR;
    std::string real = ResolveExistingPath(path);
    return Track(::open(real.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

HFILE _lopen(const char* path, int mode) {
    if (!path) return HFILE_ERROR;
    // Only the low two bits choose the access; other bits are ignored, and the value 3 opens for
    // reading.
    int flags = (mode & 3) == WRITE ? O_WRONLY : (mode & 3) == READ_WRITE ? O_RDWR : O_RDONLY;
    std::string real = ResolveExistingPath(path);
    return Track(::open(real.c_str(), flags | O_CLOEXEC));
}

UINT _lread(HFILE file, void* buffer, UINT bytes) {
    if (Trip(g_failRead)) return static_cast<UINT>(-1);
    UINT total = 0;
    // read may deliver less than asked, so the loop goes on until the count is met or the file
    // ends. A result below bytes therefore means end of file, while an error after some data still
    // returns -1.
    while (total < bytes) {
        ssize_t n = ::read(file, static_cast<char*>(buffer) + total, bytes - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return static_cast<UINT>(-1);
        if (n == 0) break;
        total += static_cast<UINT>(n);
    }
    return total;
}

UINT _lwrite(HFILE file, const void* buffer, UINT bytes) {
    if (Trip(g_failWrite)) {
        // The forced failure looks like a full disk to a caller that examines errno.
        errno = ENOSPC;
        return static_cast<UINT>(-1);
    }
    UINT total = 0;
    while (total < bytes) {
        ssize_t n = ::write(file, static_cast<const char*>(buffer) + total, bytes - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return static_cast<UINT>(-1);
        total += static_cast<UINT>(n);
    }
    return total;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    if (Trip(g_failSeek)) return -1;
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(file, offset, whence);
    // The result is a 32-bit LONG, so a position beyond INT32_MAX is reported as -1.
    return pos < 0 || pos > INT32_MAX ? -1 : static_cast<LONG>(pos);
}

HFILE _lclose(HFILE file) {
    if (file < 0) return HFILE_ERROR;
    if (::close(file) != 0) return HFILE_ERROR;
    --g_openFiles;
    return 0;
}

HFILE OpenFile(const char* path, OFSTRUCT* info, UINT style) {
    if (!path) return HFILE_ERROR;
    if (style & OF_PROMPT) {
        // A missing file is reported; with OF_CANCEL the user may retry.
        OFSTRUCT own{};
        // The loop learns why an open failed only through nErrCode, so a local structure stands in
        // when the caller gave none.
        OFSTRUCT* of = info ? info : &own;
        for (;;) {
            // The prompt bits are removed so that the inner call makes one silent attempt and does
            // not recurse again. Each retry resolves the path anew and so finds a file that has
            // appeared meanwhile.
            HFILE h = OpenFile(path, of, style & ~static_cast<UINT>(OF_PROMPT | OF_CANCEL));
            if (h != HFILE_ERROR || of->nErrCode != 2) return h;
            std::string text = std::string("Cannot find file ") + path + ".";
            UINT type = (style & OF_CANCEL) ? MB_RETRYCANCEL | MB_ICONEXCLAMATION : MB_OK | MB_ICONEXCLAMATION;
            if (MessageBox(nullptr, text.c_str(), "File Not Found", type) != IDRETRY) return h;
        }
    }
    std::string real = ResolveExistingPath(path);
    if (info) {
        std::memset(info, 0, sizeof *info);
        // cBytes is a single byte, so a structure size above 255 is stored as 255.
        info->cBytes = static_cast<BYTE>(sizeof *info > 255 ? 255 : sizeof *info);
        info->fFixedDisk = 1;
        std::snprintf(info->szPathName, sizeof info->szPathName, "%s", real.c_str());
    }
    auto fail = [&](int err) {
        // A missing file becomes 2, the code the prompt loop above tests for, and denied access
        // becomes 5; other errno values go through unchanged.
        if (info) info->nErrCode = static_cast<WORD>(err == ENOENT ? 2 : err == EACCES ? 5 : err);
        return HFILE_ERROR;
    };
    // OF_PARSE, OF_DELETE and OF_EXIST return 0 or 1 as a success mark, not as an open descriptor:
    // such a result must not be read from or closed.
    if (style & OF_PARSE) return 0;
    if (style & OF_DELETE) {
        if (::unlink(real.c_str()) != 0) return fail(errno);
        return 1;
    }
    if (style & OF_EXIST) {
        struct stat st;
        if (::stat(real.c_str(), &st) != 0) return fail(errno);
        return 1;
    }
    int access = (style & 3) == OF_WRITE ? O_WRONLY : (style & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
    int flags = access | O_CLOEXEC;
    // Creating replaces the access chosen above: the file is opened for reading and writing
    // whatever the low bits say.
    if (style & OF_CREATE) flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd = ::open(real.c_str(), flags, 0644);
    if (fd < 0) return fail(errno);
    return Track(fd);
}

UINT GetTempFileName(BYTE, const char* prefix, UINT unique, char* buffer, size_t size) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    std::string pre;
    for (const char* p = prefix ? prefix : ""; *p && pre.size() < 3; ++p)
        pre += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    // Starting from the process id makes it likely that processes running together begin at
    // different numbers; O_EXCL below is what settles a clash.
    static std::atomic<unsigned> counter{static_cast<unsigned>(::getpid()) & 0xFFFF};
    for (int attempt = 0; attempt < 65536; ++attempt) {
        UINT number = unique ? unique : (counter++ & 0xFFFF);
        // Zero is the failure result, so it is never used as a number.
        if (number == 0) continue;
        char name[64];
        // Prefix "ab" and number 26 give "AB001A.TMP".
        std::snprintf(name, sizeof name, "%s%04X.TMP", pre.c_str(), number);
        std::string full = folder + "/" + name;
        // A number chosen by the caller only forms the name: no file is created and none is looked
        // for.
        if (unique) {
            std::snprintf(buffer, size, "%s", full.c_str());
            return number;
        }
        // Reserve the name by creating the file, as the old call did.
        int fd = ::open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        ::close(fd);
        std::snprintf(buffer, size, "%s", full.c_str());
        return number;
    }
    if (size) buffer[0] = '\0';
    return 0;
}

namespace {

// Hold this while calling FolderDiskOf and for as long as its iterator is used, since the test
// setter may erase entries.
std::mutex g_folderDisksLock;
std::map<std::string, uint64_t> g_folderDisks;  // test disks: folder -> free bytes

// The path itself when it is a folder, else its folder.
std::string DiskFolderOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? path : FolderOf(path);
}

// The test disk that holds the path, or end().
std::map<std::string, uint64_t>::const_iterator FolderDiskOf(const std::string& path) {
    const std::string folder = DiskFolderOf(path);
    // The added slash keeps a disk at "/a/b" from claiming "/a/bc". The comparison is on text
    // alone, so links and differently spelled paths are not matched.
    for (auto it = g_folderDisks.begin(); it != g_folderDisks.end(); ++it)
        if (folder == it->first || folder.rfind(it->first + "/", 0) == 0) return it;
    return g_folderDisks.end();
}

}  // namespace

uint64_t DiskFreeBytes(const std::string& path) {
    uint64_t forced = g_diskFree.load();
    // The single forced figure wins over the per-folder disks, and those win over the host.
    if (forced != UINT64_MAX) return forced;
    {
        std::lock_guard<std::mutex> guard(g_folderDisksLock);
        if (auto it = FolderDiskOf(path); it != g_folderDisks.end()) return it->second;
    }
    struct statvfs vfs;
    if (::statvfs(DiskFolderOf(path).c_str(), &vfs) != 0) return 0;
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize; widening before the
    // multiplication keeps the product in 64 bits.
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool SameDisk(const std::string& a, const std::string& b) {
    {
        std::lock_guard<std::mutex> guard(g_folderDisksLock);
        const auto da = FolderDiskOf(a), db = FolderDiskOf(b);
        // As soon as one path lies on a test disk the table decides: equal iterators mean the same
        // disk, and a test disk never matches the host.
        if (da != g_folderDisks.end() || db != g_folderDisks.end()) return da == db;
    }
    struct stat sa, sb;
    return ::stat(DiskFolderOf(a).c_str(), &sa) == 0 && ::stat(DiskFolderOf(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev;
}

void SetFolderDiskFreeForTests(const std::string& folder, uint64_t bytes) {
    std::lock_guard<std::mutex> guard(g_folderDisksLock);
    // The empty folder is tested first, so it clears the table whatever bytes holds.
    if (folder.empty()) g_folderDisks.clear();
    else if (bytes == UINT64_MAX) g_folderDisks.erase(folder);
    else g_folderDisks[folder] = bytes;
}

void FailFileWriteAt(unsigned n) { g_failWrite = n; }
void FailFileSeekAt(unsigned n) { g_failSeek = n; }
void FailFileReadAt(unsigned n) { g_failRead = n; }
void SetDiskFreeForTests(uint64_t bytes) { g_diskFree = bytes; }
int OpenFilesInUse() { return g_openFiles.load(); }

}  // namespace plat
