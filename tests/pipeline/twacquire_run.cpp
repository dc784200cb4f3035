/*
 * Runs twacquire through the shell inside a test's folder.
 */
#include "tests/pipeline/twacquire_run.h"

#include <cstdlib>

Outcome Twacquire(const TempDir& dir, const std::string& args) {
    std::system(("mkdir -p " + dir.File("win")).c_str());
    // args goes in unquoted, so a test can append redirections.
    return RunShell("cd " + dir.path + " && TREVOLUX_WINDIR=" + dir.File("win") + " QT_QPA_PLATFORM=offscreen " +
                    BuildDir() + "/bin/twacquire " + args);
}
