// A fresh data segment on the manual clock with the interrupt controllers at
// power-on, and helpers to read the port trace.
#pragma once

#include <string>
#include <vector>

#include "platform/pc/interrupts.h"
#include "platform/pc/ports.h"
#include "source/data_segment.h"
#include "tests/common/fixtures.h"

class ScannerTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        plat::ResetInterruptsForTests();
    }
    void TearDown() override {
        plat::StopPortTrace();
        plat::WaitForInterruptsIdle();
        plat::ResetInterruptsForTests();
        SourceTest::TearDown();
    }
    static std::vector<std::string> Trace(void (*action)()) {
        plat::StartPortTrace();
        action();
        return plat::FormatPortTrace(plat::StopPortTrace());
    }
};
