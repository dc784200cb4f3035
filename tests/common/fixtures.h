// Shared test fixtures: a fresh data segment, a Windows directory of the
// test's own, the message-box recorder and the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/message_box.h"
#include "source/twain/twain.h"

// Records every message box and answers with `answer` (default: the box's default button).
struct BoxRecorder {
    std::vector<plat::MessageBoxCall> boxes;
    int answer = 0;
    void Install();
    void Uninstall();
};

// A temporary folder made for one test and removed after it.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string File(const std::string& name) const { return path + "/" + name; }
};

// Fresh data segment, library initialised, own Windows directory, boxes
// recorded, manual clock at 0.
class SourceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TW_IDENTITY app_{};
    TW_IDENTITY sourceId_{};
    TempDir windir_;
    BoxRecorder boxes_;

    // DS_Entry with the test application as origin.
    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
    // Opens the source as the Source Manager would (state 400).
    void Open();
    TW_UINT16 Status();
};

// A shell command's exit status (-1 when it did not exit) and its standard
// output and error together.
struct ShellOutcome {
    int status = -1;
    std::string output;
};
ShellOutcome RunShell(const std::string& command);

// Folder of the build (TREVOLUX_BUILD) and of the source tree (TREVOLUX_SOURCE).
std::string BuildDir();
std::string SourceDir();

// The names in a folder (hidden ones too), sorted; none when it cannot be read.
std::vector<std::string> FilesIn(const std::string& folder);
