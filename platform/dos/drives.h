// DOS drive letters on this host. A drive is a folder: a program maps A: to
// the folder it was started from; other letters come from the environment
// ($TREVOLUX_DRIVE_C=/some/folder maps C:) or from MapDrive. A path without a
// drive letter is a host path.
//
// Names: a backslash and a slash both separate names. Existing names are
// found without regard to case, as DOS finds them. A name that does not
// exist yet keeps its case when it follows a slash (a host name, as the user
// typed it) and is upper-case when it follows a backslash or a drive letter
// (a DOS name, which DOS stores in capitals). Where a folder holds the same
// name in several cases, a host name picks the one typed exactly, a DOS name
// the one in capitals (else the first in byte order), whatever case it was
// typed in: `md win\twain` and `md WIN\TWAIN` reach the same folder, the one
// the Source Manager reads (plat::TwainDirectory).
#pragma once

#include <string>

namespace plat {

void MapDrive(char letter, const std::string& folder);  // an empty folder unmaps it
// The folder of a drive: mapped, else $TREVOLUX_DRIVE_<letter>; empty when none.
std::string DriveFolder(char letter);

// A DOS or host path as a host path, each existing name in the case it has
// on disk and each new name in the case it will be made with. False (and a
// reason) when the path names a drive that is not mapped or is empty.
bool DosPathToHost(const std::string& path, std::string* host, std::string* error);

// What the drive letter of a DOS path stands for, for messages: "A: is
// /media/disk", "D: is not mapped to a folder (set TREVOLUX_DRIVE_D)"; empty
// for a host path.
std::string DriveMeaning(const std::string& path);

}  // namespace plat
