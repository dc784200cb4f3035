/*
 * Splits a command line into words, looks the first one up in a table without regard to case, and
 * runs the matching function directly on the file system. RunCommand checks the number of
 * arguments and refuses empty ones before the call, so the functions index their arguments freely.
 * They turn paths into host paths with DosPathToHost and report failure as 1 plus a message.
 * CommandWord works in the other direction, quoting a text so that SplitWords gives it back as one
 * word.
 */
#include "platform/dos/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/kernel/files.h"

namespace plat {
namespace {

using Words = std::vector<std::string>;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A quote only toggles the state and is dropped, so it may stand inside a word: a" "b gives the
// single word a b. A pair of quotes with nothing between gives an empty word, and an unclosed
// quote runs to the end of the line.
Words SplitWords(const std::string& line) {
    Words words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
        std::string word;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && IsBlank(c)) break;
            word += c;
        }
        words.push_back(word);
    }
    return words;
}

std::string HostReason(int err) { return std::strerror(err); }

// " (A: is /media/disk)" after a DOS path in a message, so that the user sees
// which folder a drive letter stood for.
std::string Meaning(const std::string& path) {
    // A host path has no meaning to show, so the empty string goes back without brackets.
    std::string meaning = DriveMeaning(path);
    return meaning.empty() ? meaning : " (" + meaning + ")";
}

// Folders made before a later one fails are left in place.
int MakeFolder(const Words& args, std::string* message) {
    std::string path, why;
    if (!DosPathToHost(args[0], &path, &why)) {
        *message = "Unable to create directory - " + args[0] + ": " + why;
        return 1;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return 0;  // already there: nothing to do
        *message = "Unable to create directory - " + args[0] + Meaning(args[0]) + ": a file of that name is in the way";
        return 1;
    }
    // Each missing folder from the top down.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        // For /a/b/c the parts are /a, /a/b and /a/b/c. The search starts at index 1 to pass over
        // the root slash, and on the last round slash is npos, which makes substr return the whole
        // path.
        std::string part = path.substr(0, slash);
        if (!part.empty() && !IsFolder(part)) {
            // Another process may make the folder between the test and mkdir; that counts as
            // success as long as it really is a folder.
            if (mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(part))) {
                *message = "Unable to create directory - " + args[0] + Meaning(args[0]) + ": " + HostReason(errno);
                return 1;
            }
        }
        if (slash == std::string::npos) break;
    }
    return 0;
}

// Copies `from` to `to` through a temporary file in the same folder that is
// renamed over `to` at the end, so a failure leaves no half-written file. The
// copy keeps the file's times, as DOS copy kept its date and time.
int CopyFile(const std::string& from, const std::string& to, const struct stat& source, std::string* reason) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *reason = HostReason(errno);
        return 1;
    }
    // Same folder as the target because rename cannot cross file systems. mkstemp replaces the X
    // characters in place, so temp afterwards holds the real name for the rename and unlink below.
    std::string temp = FolderOf(to) + "/." + BaseName(to) + ".XXXXXX";
    int out = mkstemp(temp.data());
    if (out < 0) {
        *reason = HostReason(errno);
        close(in);
        return 1;
    }
    int err = 0;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            err = errno;
            break;
        }
        if (got == 0) break;
        // write may accept fewer bytes than asked. If it takes 4096 of 65536, the next round
        // starts at buffer + 4096 with 61440 left.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                err = errno;
                break;
            }
            done += put;
        }
        // The break above leaves only the inner loop; this one ends the copying.
        if (err) break;
    }
    close(in);
    const timespec times[2] = {source.st_atim, source.st_mtim};
    // mkstemp creates the file for its owner alone, so the source's permission bits are set
    // explicitly.
    if (!err && fchmod(out, source.st_mode & 0777) != 0) err = errno;
    // Must come after the last write, which would otherwise set a new modification time.
    if (!err && futimens(out, times) != 0) err = errno;
    // Closed whatever happened before, but an earlier error is kept as the one to report. close
    // itself can report a failed write, so it is checked before the rename.
    if (close(out) != 0 && !err) err = errno;
    if (!err && rename(temp.c_str(), to.c_str()) != 0) err = errno;
    if (err) {
        unlink(temp.c_str());
        *reason = HostReason(err);
        return 1;
    }
    return 0;
}

int CopyCommand(const Words& args, std::string* message) {
    std::string from, to, why;
    if (!DosPathToHost(args[0], &from, &why)) {
        *message = "File not found - " + args[0] + ": " + why;
        return 1;
    }
    struct stat src;
    // stat follows symbolic links, so a link to a regular file is accepted. src later supplies the
    // mode and times of the copy.
    if (stat(from.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) {
        *message = "File not found - " + args[0] + Meaning(args[0]);
        return 1;
    }
    if (!DosPathToHost(args[1], &to, &why)) {
        *message = "Path not found - " + args[1] + ": " + why;
        return 1;
    }
    struct stat dst;
    if (stat(to.c_str(), &dst) == 0 && S_ISDIR(dst.st_mode)) {
        // Into the folder, under the file's own name (an existing file of that
        // name in another case is the one replaced, never a second one).
        std::string name = BaseName(from);
        std::string target = to + (to.back() == '/' ? "" : "/") + name;
        std::string existing, dummy;
        if (DosPathToHost(target, &existing, &dummy)) target = existing;
        to = target;
    } else if (args[1].back() == '/' || args[1].back() == '\\' || !IsFolder(FolderOf(to))) {
        *message = "Path not found - " + args[1] + Meaning(args[1]);
        return 1;
    }
    // Looked up again because `to` may by now name a file inside the folder instead of the folder
    // itself.
    if (stat(to.c_str(), &dst) == 0) {
        // Device and inode together identify a file, so this also catches the same file reached
        // through a link or another spelling of the path.
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
            *message = "File cannot be copied onto itself - " + args[0];
            return 1;
        }
        if (!S_ISREG(dst.st_mode)) {
            *message = "Cannot copy " + args[0] + " onto " + args[1] + ": it is not a file";
            return 1;
        }
    }
    std::string reason;
    if (CopyFile(from, to, src, &reason) != 0) {
        *message = "Cannot copy " + args[0] + " to " + args[1] + Meaning(args[1]) + ": " + reason;
        return 1;
    }
    return 0;
}

// `arguments` is the exact number required, not a minimum.
struct CommandEntry {
    const char* name;
    size_t arguments;
    int (*run)(const Words& args, std::string* message);
};

constexpr CommandEntry kCommands[] = {
    {"md", 1, MakeFolder},
    {"mkdir", 1, MakeFolder},
    {"copy", 2, CopyCommand},
};

}  // namespace

int RunCommand(const std::string& command, std::string* message) {
    message->clear();
    Words words = SplitWords(command);
    // A blank line succeeds and leaves the message empty.
    if (words.empty()) return 0;
    for (const CommandEntry& entry : kCommands) {
        if (strcasecmp(entry.name, words[0].c_str()) != 0) continue;
        Words args(words.begin() + 1, words.end());
        if (args.size() < entry.arguments) {
            *message = "Required parameter missing";
            return 1;
        }
        // The index picks the first surplus word: `copy a b c` names c.
        if (args.size() > entry.arguments) {
            *message = "Too many parameters - " + args[entry.arguments];
            return 1;
        }
        // CopyCommand calls back() on its second argument, which is undefined for an empty string.
        for (const std::string& arg : args) {
            if (arg.empty()) {
                *message = "Invalid path - \"\"";
                return 1;
            }
        }
        return entry.run(args, message);
    }
    *message = "Bad command or file name - " + words[0];
    return 1;
}

bool CommandWord(const std::string& text, std::string* word, std::string* why) {
    if (text.empty()) {
        *why = "an empty name";
        return false;
    }
    bool blank = false;
    // Read as unsigned, so bytes from 0x80 up do not turn negative and fall under the control
    // character test.
    for (unsigned char c : text) {
        if (c == '"') {
            *why = "a double quote (\") cannot be part of a DOS name";
            return false;
        }
        if (c < 0x20 || c == 0x7F) {
            *why = "a control character cannot be part of a DOS name";
            return false;
        }
        // The scan goes on after a blank, since a later character may still be refused. A text
        // such as my file ends up in double quotes.
        blank |= IsBlank(static_cast<char>(c));
    }
    *word = blank ? "\"" + text + "\"" : text;
    return true;
}

}  // namespace plat
