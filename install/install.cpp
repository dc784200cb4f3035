// install: puts the Windows parts of the product in place: TWAIN.DLL into the
// Windows directory, TREVOLUX.DS and TREVOLUX.HLP into its TWAIN folder. The
// files come from drive A:, the folder this program really is in (the install
// disk; a symbolic link to the program does not move it). Each step is shown
// in capitals and carried out in lower case by the DOS side's own command
// interpreter; no shell ever sees the destination.
//
// The destination is a DOS path on a mapped drive (C:\WINDOWS with
// $TREVOLUX_DRIVE_C=/some/folder) or a host path (/home/me/windows); see
// platform/dos/drives.h for how names are matched and made. It is one word of
// every command, whatever it holds: in double quotes when it holds blanks,
// and refused when no DOS command line can carry it (a double quote in it).
//
// Exit status: 0 installed (or the usage text asked for, or no destination
// given), 1 not installed: the command line was refused or a step failed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/command.h"
#include "platform/dos/drives.h"
#include "platform/kernel/files.h"

namespace {

constexpr char kBackslash = '\\';
constexpr char kDrive = 'A';
constexpr size_t kCommandSize = 80;  // 79 characters and the terminator

// A step: the command before its last word, which is the destination with
// what the step adds to it; each in the form shown and the form run.
struct Step {
    const char* shown;
    const char* run;
    const char* shownFolder;
    const char* runFolder;
};

constexpr Step kSteps[] = {
    {"MD", "md", "\\TWAIN", "\\twain"},
    {"Copy A:\\TWAIN.DLL", "copy A:\\twain.dll", "", ""},
    {"Copy A:\\TREVOLUX.DS", "copy A:\\trevolux.ds", "\\TWAIN", "\\twain"},
    {"Copy A:\\TREVOLUX.HLP", "copy A:\\trevolux.hlp", "\\TWAIN", "\\twain"},
};
constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];

struct Commands {
    std::string shown[kStepCount];
    std::string run[kStepCount];
};

// The four steps for `destination`; false (and why) when it cannot be taken.
bool BuildCommands(const std::string& destination, Commands* out, std::string* why) {
    if (destination.empty()) {
        *why = "the destination is empty";
        return false;
    }
    size_t longest = 0;
    for (size_t i = 0; i < kStepCount; ++i) {
        const Step& step = kSteps[i];
        std::string shownWord, runWord;
        if (!plat::CommandWord(destination + step.shownFolder, &shownWord, why) ||
            !plat::CommandWord(destination + step.runFolder, &runWord, why)) {
            *why = "the destination cannot be carried by a DOS command line: " + *why;
            return false;
        }
        out->shown[i] = std::string(step.shown) + " " + shownWord + "\n";
        out->run[i] = std::string(step.run) + " " + runWord;
        longest = std::max(longest, out->run[i].size() - destination.size());
    }
    // Checked before anything runs: a long destination must not install half.
    if (longest + destination.size() > kCommandSize - 1) {
        *why = "the destination is longer than " + std::to_string(kCommandSize - 1 - longest) + " characters";
        return false;
    }
    return true;
}

// Drive letters mapped by the environment (A: is the program's own).
void SayDrives() {
    std::printf("\n");
    std::printf("Drives :\n");
    std::printf("           %s (the folder INSTALL is in)\n", plat::DriveMeaning("A:").c_str());
    for (char letter = 'B'; letter <= 'Z'; ++letter) {
        const std::string drive = std::string(1, letter) + ":";
        if (!plat::DriveFolder(letter).empty())
            std::printf("           %s (TREVOLUX_DRIVE_%c)\n", plat::DriveMeaning(drive).c_str(), letter);
    }
    std::printf("           other letters: set TREVOLUX_DRIVE_<letter> to a folder;\n");
    std::printf("           a destination without a letter is a folder of this host.\n");
    std::printf("           Put a destination with blanks in quotes: INSTALL \"C:%cMY WIN\"\n", kBackslash);
}

void Usage() {
    std::printf("\n");
    std::printf("Usage :\n");
    std::printf("        INSTALL <WINDOWS destination directory>\n");
    std::printf("\n");
    std::printf("Examples :\n");
    std::printf("           INSTALL C:%cWINDOWS or\n", kBackslash);
    std::printf("           INSTALL D:%cWINDOWS or\n", kBackslash);
    std::printf("           INSTALL C:%cCWIN or\n", kBackslash);
    std::printf("           INSTALL D:%cWIN etc......\a", kBackslash);
    std::printf("\n");
    SayDrives();
}

// The usage text, then one line on what was wrong; exit status 1.
int Refuse(const std::string& why) {
    Usage();
    std::fflush(stdout);
    std::fprintf(stderr, "install: %s\n", why.c_str());
    return 1;
}

bool AsksForHelp(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "/?") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Drive A: is the install disk, the folder this program came from.
    std::string disk = plat::ProgramFolder();
    if (disk.empty()) disk = plat::FolderOf(argv[0] ? argv[0] : ".");
    plat::MapDrive(kDrive, disk);

    // No option exists but help; anything else that looks like one is an
    // error, not a folder (a folder named so can be given as ./-name).
    for (int i = 1; i < argc; ++i) {
        if (AsksForHelp(argv[i])) {
            Usage();
            return 0;
        }
        if (argv[i][0] == '-') return Refuse(std::string("unknown option ") + argv[i]);
    }
    if (argc != 2) {
        Usage();
        return 0;
    }
    const std::string destination = argv[1];
    Commands commands;
    std::string why;
    if (!BuildCommands(destination, &commands, &why)) return Refuse(why);

    std::printf("\n");
    for (size_t i = 0; i < kStepCount; ++i) {
        std::fputs(commands.shown[i].c_str(), stdout);
        std::fflush(stdout);
        std::string message;
        if (plat::RunCommand(commands.run[i], &message) != 0) {
            // Nothing after a failed step is done: a copy into a folder that
            // could not be made would land somewhere else.
            std::printf("%s\n\nInstallation not complete !\n", message.c_str());
            return 1;
        }
    }
    std::printf("\nJob done !\n");
    return 0;
}
