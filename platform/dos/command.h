// The command interpreter of the DOS side: carries out `md` (also `mkdir`)
// and `copy` itself, on drive letters and host paths (dos_drives.h), without
// any shell. One command line at a time, as COMMAND.COM /C would take it:
// words separated by blanks, a word in double quotes may hold blanks.
//
//   md PATH        makes the folder and any missing folders above it; a
//                  folder that is already there is no failure.
//   copy FILE DEST copies one file into the folder DEST (keeping the file's
//                  own name) or to the file DEST. The new file appears whole
//                  or not at all, keeps the file's modification time, and a
//                  file is never copied onto itself.
#pragma once

#include <string>

namespace plat {

// 0 when the command did its work; otherwise non-zero, with the reason in
// `message` (the command's own words, then the host's reason where there is one).
int RunCommand(const std::string& command, std::string* message);

// `text` as one word of a command line: as it is, or in double quotes when it
// holds a blank or a tab. False (and the reason) when no command line can
// carry it: a double quote or a control character in it, or nothing at all.
bool CommandWord(const std::string& text, std::string* word, std::string* why);

}  // namespace plat
