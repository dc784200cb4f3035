// Runs the dialogs the scan dialog's menu opens as modal dialogs, with real
// input posted to them and a nested pump inside the modal hook.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/resources/dialogs.h"
#include "source/ui/dialog_openers.h"
#include "tests/common/fixtures.h"

class EditorDialogTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        RegisterDialogResources(ds().Instance);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(work_.path.c_str()), 0);
    }
    void TearDown() override {
        plat::SetModalDialogHook(nullptr);
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        SourceTest::TearDown();
    }

    // Opens the template modally. Each modal dialog that opens (this one and
    // those it opens) runs the next of `steps` once it is shown, with dialog_
    // set to it; a dialog with no step left is ended with 99 so no test hangs.
    int Run(const char* name, std::vector<std::function<void()>> steps) {
        steps_ = std::move(steps);
        plat::SetModalDialogHook([this](plat::HWND d) {
            plat::HWND outer = dialog_;
            dialog_ = d;
            if (steps_.empty()) {
                plat::EndDialog(d, 99);
            } else {
                std::function<void()> step = steps_.front();
                steps_.erase(steps_.begin());
                Pump();
                step();
            }
            dialog_ = outer ? outer : d;
        });
        dialog_ = nullptr;
        return OpenModalDialog(nullptr, name);
    }
    void Pump() {
        plat::MSG m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
            if (dialog_ && plat::IsWindow(dialog_) && plat::IsDialogMessage(dialog_, &m)) continue;
            plat::TranslateMessage(&m);
            plat::DispatchMessage(&m);
        }
    }
    void Click(int id) {
        plat::RECT r;
        plat::GetWindowRect(plat::GetDlgItem(dialog_, id), &r);
        plat::PostMouseInput(plat::WM_LBUTTONDOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2, plat::MK_LBUTTON);
        plat::PostMouseInput(plat::WM_LBUTTONUP, (r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
        Pump();
    }
    // Selects all of the edit's text and types over it.
    void Type(int id, const char* text) {
        plat::SetFocus(plat::GetDlgItem(dialog_, id));
        plat::SendDlgItemMessage(dialog_, id, plat::EM_SETSEL, 0, -1);
        if (!*text) plat::PostKeyInput(plat::VK_DELETE, 0);
        for (const char* c = text; *c; ++c) plat::PostKeyInput(0, static_cast<unsigned char>(*c));
        Pump();
    }
    // The message a scroll bar sends its owner.
    void Scroll(int bar, plat::WORD code, int thumb = 0) {
        plat::SendMessage(dialog_, plat::WM_HSCROLL, plat::MAKEWPARAM(code, static_cast<plat::WORD>(thumb)),
                          reinterpret_cast<plat::LPARAM>(plat::GetDlgItem(dialog_, bar)));
        Pump();
    }
    std::string Text(int id) {
        char text[256];
        plat::GetDlgItemText(dialog_, id, text, sizeof text);
        return text;
    }
    int Bar(int id) { return plat::GetScrollPos(plat::GetDlgItem(dialog_, id), plat::SB_CTL); }
    ScanSettingsRecord& S() { return ds().ScanSettings; }

    plat::HWND dialog_ = nullptr;
    std::vector<std::function<void()>> steps_;
    TempDir work_;
    std::string oldCwd_;
};
