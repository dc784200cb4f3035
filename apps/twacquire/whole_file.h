// An output file that appears whole or not at all: the bytes go to a
// temporary file in the target's folder, which is flushed, checked and
// synced to the disk, then renamed over the target. Until then the previous
// file of that name stays as it was; a failure or a signal removes the
// temporary (a file without a name where the system offers one, so that not
// even SIGKILL leaves it behind).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WholeFile {
    std::string target;
    int fd = -1;
    std::string tempName;  // empty: the temporary has no name yet
    int error = 0;         // errno of the first failure
};

// Makes the temporary. `named`: it gets a name another program (the source)
// can open. False with the one-line reason.
bool OpenWholeFile(WholeFile& f, const std::string& target, bool named, std::string* error);
bool WriteWholeFile(WholeFile& f, const void* data, size_t bytes);
// Checks that the temporary holds `expectedBytes` (0: any length), syncs it
// and puts it in the target's place. False with the reason; the temporary is
// then gone and the target as it was.
bool FinishWholeFile(WholeFile& f, uint64_t expectedBytes, std::string* error);
void DiscardWholeFile(WholeFile& f);
// Every temporary still open (at a signal's clean shut-down).
void DiscardAllWholeFiles();

// Why `path` (a file to write, in `folder`) could not be written, from the
// errno of the failure: "the folder ... does not exist", "... is not a
// folder", "no permission to write in ...", "the disk is full", ...
std::string WriteProblem(int err, const std::string& path);
