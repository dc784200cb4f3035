// The Source Manager of the install disk and twacquire, as an application meets them.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/kernel/files.h"
#include "source/twain/twain.h"
#include "tests/common/fixtures.h"

namespace {

// Loads the built TWAIN.DLL at run time and drives it solely through its DSM_Entry, the way an
// application would. The fixture opens the manager before each test and closes it afterwards; app_
// carries the id received at open and is the origin of nearly every call. A null destination
// addresses the manager itself, while a source's identity has the call forwarded to that source.
// The remaining tests run twacquire as a child process and check how a loaded library's file name
// is found.
class SourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TREVOLUX_WINDIR", windir_.path.c_str(), 1);
        // RTLD_NOW makes an unresolved symbol fail here rather than in a later call; RTLD_LOCAL
        // keeps the library's symbols out of global lookup, so the entry point has to come from
        // dlsym.
        lib_ = dlopen((BuildDir() + "/disk/TWAIN.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        dsm_ = reinterpret_cast<DSMENTRYPROC>(dlsym(lib_, "DSM_Entry"));
        ASSERT_NE(dsm_, nullptr);
        std::snprintf(app_.ProductName, sizeof app_.ProductName, "test");
        void* parent = nullptr;
        ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);
        // The id starts at zero and is filled in by MSG_OPENDSM. Unary plus passes a copy of the
        // value, so the macro's reference parameter does not bind to the struct's field.
        EXPECT_NE(+app_.Id, 0u);
    }
    // The manager must be closed before dlclose, since dsm_ points into the library.
    void TearDown() override {
        void* parent = nullptr;
        dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
        dlclose(lib_);
    }
    // Takes the manager's own condition code, not the source's. Reading it also resets it, so call
    // this once per failure and keep the result.
    TW_UINT16 DsmStatus() {
        TW_STATUS st{};
        dsm_(&app_, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &st);
        return st.ConditionCode;
    }
    TempDir windir_;
    void* lib_ = nullptr;
    DSMENTRYPROC dsm_ = nullptr;
    TW_IDENTITY app_{};
};

TEST_F(SourceManagerTest, ListsOpensAndForwardsToTheSource) {
    TW_IDENTITY first{};
    ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &first), TWRC_SUCCESS);
    EXPECT_STREQ(first.ProductName, "TREVOLUX");
    TW_IDENTITY next{};
    EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &next), TWRC_ENDOFLIST);

    TW_IDENTITY src{};
    std::snprintf(src.ProductName, sizeof src.ProductName, "TREVOLUX");
    ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src), TWRC_SUCCESS);
    EXPECT_NE(+src.Id, 0u);
    EXPECT_NE(+src.Id, +app_.Id);
    TW_IDENTITY asked{};
    // With src as destination the same triplet family goes past the manager to the open source.
    ASSERT_EQ(dsm_(&app_, &src, DG_CONTROL, DAT_IDENTITY, MSG_GET, &asked), TWRC_SUCCESS);
    EXPECT_EQ(+asked.Id, +src.Id);  // the identity the Source Manager passed at open
    EXPECT_STREQ(asked.Manufacturer, "Morvane Corporation");

    // A second source cannot be opened; a stranger cannot reach the source.
    TW_IDENTITY again = src;
    // The failing open gets a copy, so src keeps its id for the calls below.
    EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
    TW_IDENTITY stranger = app_;
    // Only the id differs from app_, so the refusal rests on the id and not on the names.
    stranger.Id = 999;
    TW_STATUS st{};
    EXPECT_EQ(dsm_(&stranger, &src, DG_CONTROL, DAT_STATUS, MSG_GET, &st), TWRC_FAILURE);

    EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src), TWRC_SUCCESS);
    // src still names the source, but after MSG_CLOSEDS that identity no longer reaches it.
    EXPECT_EQ(dsm_(&app_, &src, DG_CONTROL, DAT_STATUS, MSG_GET, &st), TWRC_FAILURE);
}

// While a source is open the Source Manager still lists it, from its
// connection: no probe of the open library, so its condition code stays.
TEST_F(SourceManagerTest, ListsWhileASourceIsOpenWithoutTouchingIt) {
    TW_IDENTITY src{};
    std::snprintf(src.ProductName, sizeof src.ProductName, "TREVOLUX");
    ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src), TWRC_SUCCESS);
    // A capability the source does not offer: TWCC_BADCAP, with no box.
    TW_CAPABILITY cap{ICAP_XRESOLUTION, TWON_ONEVALUE, nullptr};
    // app_ leaves its protocol version at zero; SessionCaps sets this same capability successfully
    // with ProtocolMajor 2. The failure's code is left unread until the listing calls are done.
    ASSERT_EQ(dsm_(&app_, &src, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);

    TW_IDENTITY first{};
    ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &first), TWRC_SUCCESS);
    EXPECT_STREQ(first.ProductName, "TREVOLUX");
    EXPECT_EQ(+first.Id, +src.Id);  // the open source, as its connection knows it
    EXPECT_EQ(first.ProtocolMinor, 9);
    TW_IDENTITY next{};
    EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &next), TWRC_ENDOFLIST);
    TW_IDENTITY chosen{};
    EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &chosen), TWRC_SUCCESS);
    EXPECT_STREQ(chosen.ProductName, "TREVOLUX");

    TW_STATUS st{};
    // Must follow the listing calls: the code from the failed MSG_GET has to survive them.
    ASSERT_EQ(dsm_(&app_, &src, DG_CONTROL, DAT_STATUS, MSG_GET, &st), TWRC_SUCCESS);
    EXPECT_EQ(st.ConditionCode, TWCC_BADCAP);
    EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src), TWRC_SUCCESS);
}

TEST_F(SourceManagerTest, UnknownProductIsNoSource) {
    TW_IDENTITY src{};
    std::snprintf(src.ProductName, sizeof src.ProductName, "NOSUCH");
    EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src), TWRC_FAILURE);
    EXPECT_EQ(DsmStatus(), TWCC_NODS);
    // The first read returned TWCC_NODS and cleared it, so the second finds TWCC_SUCCESS.
    EXPECT_EQ(DsmStatus(), TWCC_SUCCESS);
}

TEST(Twacquire, IdentifyPrintsTheSourceItLoaded) {
    TempDir windir;
    // The variable is set for the child alone, and 2>&1 puts error text into the output shown when
    // an expectation fails.
    std::string cmd = "TREVOLUX_WINDIR=" + windir.path + " " + BuildDir() + "/bin/twacquire --identify 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    // pclose returns a wait status, from which the exit code must be extracted.
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("Morvane Corporation"), std::string::npos) << out;
    EXPECT_NE(out.find("TREVOLUX"), std::string::npos) << out;
}

// The source finds its help beside itself by the file its instance was loaded from.
TEST(SourceLibrary, ModuleFileNameOfItsInstanceIsTheLibrary) {
    const std::string path = BuildDir() + "/disk/TREVOLUX.DS";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    Dl_info info{};
    // dladdr returns zero on failure; on success dli_fbase is the load address of the library
    // holding DS_Entry, used below as its instance.
    ASSERT_NE(dladdr(dlsym(lib, "DS_Entry"), &info), 0);
    // Both sides are made canonical so that symbolic links or relative parts cannot make equal
    // files compare unequal.
    EXPECT_EQ(std::filesystem::canonical(plat::ModuleFileName(info.dli_fbase)), std::filesystem::canonical(path));
    EXPECT_EQ(plat::ModuleFileName(nullptr), "");
    dlclose(lib);
}

// A Source Manager that finds no source: twacquire says so, with the
// condition code, instead of guessing at the cause.
TEST(Twacquire, DsmThatFindsNoSourceIsSaidPlainly) {
    TempDir windir, alone;
    // Only the manager is copied, so no TREVOLUX.DS lies beside it as it does in the disk folder.
    std::filesystem::copy_file(BuildDir() + "/disk/TWAIN.DLL", alone.File("TWAIN.DLL"));
    const ShellOutcome r = RunShell("TREVOLUX_WINDIR=" + windir.path + " " + BuildDir() +
                                    "/bin/twacquire --identify --dsm " + alone.File("TWAIN.DLL"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the Source Manager " + alone.File("TWAIN.DLL") +
                            " found no data source (condition code 3, TWCC_NODS)"),
              std::string::npos)
        << r.output;
}

}  // namespace
