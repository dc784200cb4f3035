// What every fuzz target needs: a Windows directory of its own and quiet message boxes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/user/message_box.h"

// Where the folder goes: TMPDIR when it is set, otherwise memory (/dev/shm)
// when there is one. The targets replace a file on every run; on a disk each
// replacement waits for the blocks of the old file to be freed (and, on a
// disk mounted with discard, trimmed), which made the disk the fuzzers' limit.
inline std::filesystem::path FuzzFolderParent() {
    const char* tmpdir = std::getenv("TMPDIR");
    if ((!tmpdir || !*tmpdir) && ::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

inline const std::string& FuzzFolder() {
    static const std::string folder = [] {
        std::string path = (FuzzFolderParent() / ("trevolux-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(path);
        // Removed at exit; the name is kept apart, as `folder` may be gone by then.
        static char removeAtExit[4096];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", path.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        setenv("TREVOLUX_WINDIR", path.c_str(), 1);
        setenv("TMPDIR", path.c_str(), 1);
        plat::SetMessageBoxAnswerer([](const plat::MessageBoxCall& call) { return plat::DefaultButton(call.type); });
        return path;
    }();
    return folder;
}

inline std::string WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = FuzzFolder() + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
