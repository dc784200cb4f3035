// Machine setup: the options string, $TREVOLUX_MACHINE and the boot.
#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/machine.h"
#include "platform/pc/ports.h"
#include "tests/common/card_fixture.h"
#include "tests/common/fixtures.h"

namespace {

TEST(MachineOptions, ParsesEveryKeyOverTheDefaults) {
    dev::MachineOptions o;
    std::string error;
    ASSERT_TRUE(dev::ParseMachineOptions("card=0x280,irq=11,model=color400,page=a.png,speed=1.5,pause=0,stop=2.25,strict=1",
                                         &o, &error))
        << error;
    EXPECT_EQ(o.card, 0x280);
    EXPECT_EQ(o.irq, 11);
    EXPECT_EQ(o.model, dev::kColor400);
    EXPECT_EQ(o.page, "a.png");
    EXPECT_DOUBLE_EQ(o.speed, 1.5);
    EXPECT_DOUBLE_EQ(o.pause, 0.0);
    EXPECT_DOUBLE_EQ(o.stopAfter, 2.25);
    EXPECT_TRUE(o.strict);

    dev::MachineOptions d;
    // A trailing h marks hexadecimal just as 0x does, while the bare 256 further down is decimal.
    // Keys left out keep what the struct already holds, here the defaults of IRQ 5 and speed 2.0.
    ASSERT_TRUE(dev::ParseMachineOptions("card=3C0h,model=color800", &d, &error));
    EXPECT_EQ(d.card, 0x3C0);
    EXPECT_EQ(d.model, dev::kColor800);
    EXPECT_EQ(d.irq, 5);
    EXPECT_DOUBLE_EQ(d.speed, 2.0);
    EXPECT_FALSE(d.strict);
    ASSERT_TRUE(dev::ParseMachineOptions("card=256", &d, &error));
    EXPECT_EQ(d.card, 0x100);
}

TEST(MachineOptions, RefusesWhatIsWrongAndKeepsTheOptions) {
    // Addresses outside the accepted range, values that are no valid number, unknown names, and a
    // good key followed by a bad one: a single wrong entry refuses the whole string.
    const char* wrong[] = {"card=0x20", "card=0x400", "card=zz", "irq=1", "irq=16", "irq=5.5", "model=gray400",
                           "speed=-1",  "speed=x",    "pause=-2", "stop=-1", "colour=1", "card=0x100,irq=99",
                           "strict=2"};
    for (const char* text : wrong) {
        dev::MachineOptions o;
        std::string error;
        EXPECT_FALSE(dev::ParseMachineOptions(text, &o, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(o.card, 0x100) << text;
        EXPECT_EQ(o.irq, 5) << text;
    }
}

TEST(MachineOptions, FromTheEnvironment) {
    dev::MachineOptions o;
    std::string error;
    // The variable may be set in the shell that runs the tests, so it is removed first. It is
    // removed again at the end because the environment is shared by the whole process.
    unsetenv("TREVOLUX_MACHINE");
    EXPECT_FALSE(dev::MachineOptionsFromEnvironment(&o, &error));
    setenv("TREVOLUX_MACHINE", "irq=7,model=color800", 1);
    EXPECT_TRUE(dev::MachineOptionsFromEnvironment(&o, &error));
    EXPECT_EQ(o.irq, 7);
    setenv("TREVOLUX_MACHINE", "irq=70", 1);
    EXPECT_FALSE(dev::MachineOptionsFromEnvironment(&o, &error));
    EXPECT_NE(error.find("TREVOLUX_MACHINE"), std::string::npos);
    unsetenv("TREVOLUX_MACHINE");
}

TEST(Machine, BootPlugsTheCardAndShutDownUnplugsIt) {
    dev::MachineOptions o;
    o.card = 0x340;
    o.page = ChartPath();
    std::string error;
    ASSERT_TRUE(dev::BootMachine(o, &error)) << error;
    ASSERT_NE(dev::BootedCard(), nullptr);
    EXPECT_EQ(dev::BootedCard()->jumpers().base, 0x340);
    // Ports without a card read FFh, so 00h at base+2 shows that the card answers there.
    EXPECT_EQ(plat::inp(0x342), 0x00);  // status of a stopped card
    o.card = 0x380;
    ASSERT_TRUE(dev::BootMachine(o, &error));  // a second boot replaces the card
    EXPECT_EQ(plat::inp(0x342), 0xFF);
    EXPECT_EQ(plat::inp(0x382), 0x00);
    dev::ShutDownMachine();
    EXPECT_EQ(dev::BootedCard(), nullptr);
    EXPECT_EQ(plat::inp(0x382), 0xFF);

    o.page = "/nonexistent/page.png";
    EXPECT_FALSE(dev::BootMachine(o, &error));
    EXPECT_NE(error.find("page.png"), std::string::npos);
    // With a readable page again, the only obstacle left is the other card at 380h, the base these
    // options ask for.
    o.page = ChartPath();
    CardOnBus taken;
    ASSERT_TRUE(taken.Plug({0x380, 5, dev::kGray800}));
    EXPECT_FALSE(dev::BootMachine(o, &error));
    EXPECT_EQ(dev::BootedCard(), nullptr);
}

// A process whose program booted nothing gets its machine from
// $TREVOLUX_MACHINE at the first port access (a fresh process: the boot is
// looked for once per process).
TEST(Machine, BootsFromTheEnvironmentAtTheFirstPortAccess) {
    // The threadsafe style runs the test binary anew for the child instead of just forking, so
    // boots made earlier in this process leave no trace in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The operands of && run left to right: the read of 2C2h triggers the boot, and only after it
    // can BootedCard return a card. The result leaves the child as its exit code, and the child's
    // setenv does not reach the parent.
    EXPECT_EXIT(
        {
            setenv("TREVOLUX_MACHINE", ("card=0x2C0,irq=3,page=" + ChartPath()).c_str(), 1);
            bool ok = plat::inp(0x2C2) == 0x00 && dev::BootedCard() && dev::BootedCard()->jumpers().irq == 3;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
