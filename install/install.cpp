// install: puts the Windows parts of the product in place: TWAIN.DLL into the
// Windows directory, TREVOLUX.DS and TREVOLUX.HLP into its TWAIN folder. The
// files come from drive A:, the folder this program was started from (the
// install disk). Each step is shown in capitals and carried out in lower case
// by the DOS side's own command interpreter; no shell ever sees the
// destination.
//
// The destination is a DOS path on a mapped drive (C:\WINDOWS with
// $TREVOLUX_DRIVE_C=/some/folder) or a host path (/home/me/windows); see
// platform/dos_drives.h for how names are matched and made.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos_command.h"
#include "platform/dos_drives.h"

namespace {

constexpr char kBackslash = '\\';
constexpr size_t kCommandSize = 80;        // 79 characters and the terminator
constexpr size_t kLongestDestination = 52; // step 4 makes the longest command

enum class Form { DestinationFolder, FileToDestination, FileToTwainFolder };

struct Step {
    Form form;
    const char* shown;
    const char* run;
};

constexpr Step kSteps[] = {
    {Form::DestinationFolder, "MD %s%cTWAIN\n", "md %s%ctwain"},
    {Form::FileToDestination, "Copy %c:%cTWAIN.DLL %s\n", "copy %c:%ctwain.dll %s"},
    {Form::FileToTwainFolder, "Copy %c:%cTREVOLUX.DS %s%cTWAIN\n", "copy %c:%ctrevolux.ds %s%ctwain"},
    {Form::FileToTwainFolder, "Copy %c:%cTREVOLUX.HLP %s%cTWAIN\n", "copy %c:%ctrevolux.hlp %s%ctwain"},
};

// The step's text in one of its two forms; false when it does not fit.
bool Format(const Step& step, const char* format, char drive, const char* destination, char* out, size_t size) {
    int n = 0;
    switch (step.form) {
        case Form::DestinationFolder: n = std::snprintf(out, size, format, destination, kBackslash); break;
        case Form::FileToDestination: n = std::snprintf(out, size, format, drive, kBackslash, destination); break;
        case Form::FileToTwainFolder:
            n = std::snprintf(out, size, format, drive, kBackslash, destination, kBackslash);
            break;
    }
    return n >= 0 && static_cast<size_t>(n) < size;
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
}

// The folder this program was started from: the path it was started by, or
// where the system found it when that path names no folder.
std::string ProgramFolder(const char* argv0) {
    std::string path = argv0 ? argv0 : "";
    if (path.find('/') == std::string::npos) {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return ".";
        path.assign(self, static_cast<size_t>(n));
    }
    size_t slash = path.rfind('/');
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Why a destination cannot be taken, or null.
const char* Refusal(const std::string& destination) {
    if (destination.empty()) return "the destination is empty";
    if (destination.size() > kLongestDestination) return "the destination is longer than 52 characters";
    for (unsigned char c : destination)
        if (c < 0x20 || c == 0x7F) return "the destination holds a control character";
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        Usage();
        return 0;
    }
    const std::string destination = argv[1];
    // No option exists; one that looks like it is not taken for a folder.
    if (destination[0] == '-' || destination == "/?") {
        Usage();
        return 0;
    }
    if (const char* why = Refusal(destination)) {
        Usage();
        std::fflush(stdout);
        std::fprintf(stderr, "install: %s\n", why);
        return 2;
    }

    // Drive A: is the install disk, the folder this program came from.
    const char drive = 'A';
    plat::MapDrive(drive, ProgramFolder(argv[0]));

    std::printf("\n");
    for (const Step& step : kSteps) {
        char shown[2 * kCommandSize];
        char command[kCommandSize];
        Format(step, step.shown, drive, destination.c_str(), shown, sizeof shown);
        std::fputs(shown, stdout);
        std::fflush(stdout);
        if (!Format(step, step.run, drive, destination.c_str(), command, sizeof command)) {
            std::printf("The command is longer than %zu characters.\n\nInstallation not complete !\n",
                        kCommandSize - 1);
            return 1;
        }
        std::string message;
        if (plat::RunCommand(command, &message) != 0) {
            // Nothing after a failed step is done: a copy into a folder that
            // could not be made would land somewhere else.
            std::printf("%s\n\nInstallation not complete !\n", message.c_str());
            return 1;
        }
    }
    std::printf("\nJob done !\n");
    return 0;
}
