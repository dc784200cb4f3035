// The control and image triplets through DS_Entry, with a test Source
// Manager that records the source's call-backs.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/resources/dialog_ids.h"
#include "source/twain/dsm_link.h"
#include "source/twain/entry.h"
#include "source/twain/handlers.h"
#include "tests/common/fixtures.h"

namespace {

// The records are 2-byte packed: a field wider than that is compared as a
// value (unary +), never bound to a reference.

// The Source Manager's side of the call-backs.
struct CallBack {
    // An identity's Id, or 0 when the source passes no identity, so a missing origin or
    // destination shows up as a wrong number instead of a crash.
    TW_UINT32 origin, dest, dg;
    TW_UINT16 dat, msg;
    // Tells only whether a data pointer came along; the pointer itself is not kept, so nothing
    // here can outlive the call.
    bool data;
};
// The call-backs in the order they arrive. RecordingDsm is a free function with no object of its
// own, so what it shares with the tests has to be global, and SetUp has to clear it.
std::vector<CallBack> g_callbacks;
// The return code RecordingDsm gives to the source. A test sets TWRC_FAILURE here before the
// triplet to play a Source Manager that refuses.
TW_UINT16 g_dsmAnswer = TWRC_SUCCESS;
// What the application does when the call-back reaches it (the standard
// Source Manager calls the application's DAT_CALLBACK from inside it).
std::function<void(TW_UINT16 msg)> g_application;

// Stands in for the Source Manager's entry point. It records first, then lets the application
// react, and reads the answer last. A call made from inside g_application therefore runs while the
// source is still waiting for this return code.
TW_UINT16 RecordingDsm(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data) {
    g_callbacks.push_back({origin ? origin->Id : 0u, dest ? dest->Id : 0u, dg, dat, msg, data != nullptr});
    if (g_application) g_application(msg);
    return g_dsmAnswer;
}

// The fixture for these tests. It adds the recording Source Manager, a private temporary folder
// and shorthand for the common triplets to what SourceTest gives. The tests often write
// ds().SourceState directly to reach a state without running a real transfer.
class ControlTest : public SourceTest {
protected:
    void SetUp() override {
        // The base is set up first and torn down last, so its data segment is there for as long as
        // this fixture works with it.
        SourceTest::SetUp();
        // Temporary names land in a folder of the test's own.
        savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        // The last argument makes setenv replace a TMPDIR that is already set; the old value was
        // saved just above for TearDown.
        setenv("TMPDIR", tmp_.path.c_str(), 1);
        // These globals outlive a test, so they are put back before the test entry is installed;
        // otherwise one test's refusal or hook would act in the next.
        g_callbacks.clear();
        g_dsmAnswer = TWRC_SUCCESS;
        g_application = nullptr;
        SetDsmEntryForTests(RecordingDsm);
    }
    // Undoes SetUp in an order that matters: the hook goes first because it may hold references to
    // locals of a test body that has already returned.
    void TearDown() override {
        g_application = nullptr;
        SetDsmEntryForTests(nullptr);
        // A dialog the test left behind is destroyed while the data segment still holds its
        // handle, and the handle is then cleared so that the base tear-down does not meet a dead
        // window.
        if (ds().ScanDialog) plat::DestroyWindow(ds().ScanDialog);
        ds().ScanDialog = nullptr;
        // An empty savedTmp_ means there was no value to restore, so the variable is removed, not
        // set to an empty text.
        if (savedTmp_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", savedTmp_.c_str(), 1);
        SourceTest::TearDown();
    }

    // Sends MSG_ENABLEDS with ModalUI 1 and no parent window. The record is local, so whatever the
    // source writes into it is lost; a test that wants to see it has to build its own.
    TW_UINT16 Enable(bool showUI) {
        TW_USERINTERFACE ui{static_cast<TW_BOOL>(showUI), 1, nullptr};
        return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    // The counterpart of Enable. ShowUI matters here too: it decides whether an existing dialog
    // stays visible.
    TW_UINT16 Disable(bool showUI) {
        TW_USERINTERFACE ui{static_cast<TW_BOOL>(showUI), 0, nullptr};
        return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }
    // Sends a DAT_PENDINGXFERS message with both fields filled with marker values, so a count the
    // source did not write shows as 0xBEEF. The count is copied out even when the call fails, and
    // means something only after TWRC_SUCCESS.
    TW_UINT16 Pending(TW_UINT16 msg, TW_UINT16* count) {
        TW_PENDINGXFERS p{0xBEEF, 0x12345678};
        TW_UINT16 rc = Call(DG_CONTROL, DAT_PENDINGXFERS, msg, &p);
        EXPECT_EQ(+p.Reserved, 0x12345678u);  // never written
        *count = p.Count;
        return rc;
    }
    // Sets CAP_XFERCOUNT through the capability triplet, which also loads the pending count. The
    // value is widened to the 32-bit item with its sign, so -1 would become 0xFFFFFFFF. A failing
    // ASSERT leaves only this helper; the calling test goes on.
    void SetXferCount(int16_t n) {
        TW_ONEVALUE one{TWTY_INT16, static_cast<TW_UINT32>(n)};
        TW_CAPABILITY cap{CAP_XFERCOUNT, TWON_ONEVALUE, &one};
        ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
    }
    // A stand-in for the scan dialog, until the real one exists.
    plat::HWND MakeDialog() {
        // The handle goes where the source looks for its dialog, so a following Enable(true) finds
        // a dialog and makes none. The test or TearDown destroys it.
        ds().ScanDialog = plat::CreateWindowCore("test dialog", "", 0, nullptr, 0, nullptr);
        return ds().ScanDialog;
    }
    // The text of the newest message box, or an empty text when none was shown, so a missing box
    // fails a comparison instead of reading past the end.
    std::string LastBox() const { return boxes_.boxes.empty() ? "" : boxes_.boxes.back().text; }

    TempDir tmp_;
    std::string savedTmp_;
};

TEST_F(ControlTest, EnableWithoutDialogAnnouncesTheTransfer) {
    Open();
    EXPECT_EQ(Enable(false), TWRC_SUCCESS);
    // SourceState is the TWAIN state number times 100: 300 is closed, 400 open, 500 enabled, 600
    // transfer ready and 700 transferring. Without the dialog, enabling goes from 400 straight to
    // 600.
    EXPECT_EQ(ds().SourceState, 600);
    // An ASSERT, because the first record is read next and would not exist if no call-back had
    // come.
    ASSERT_EQ(g_callbacks.size(), 1u);
    const CallBack& c = g_callbacks[0];
    EXPECT_EQ(c.origin, 42u);  // the source's identity as the Source Manager assigned it
    EXPECT_EQ(c.dest, app_.Id);
    EXPECT_EQ(c.dg, DG_CONTROL);
    EXPECT_EQ(c.dat, DAT_NULL);
    EXPECT_EQ(c.msg, MSG_XFERREADY);
    EXPECT_FALSE(c.data);
    EXPECT_EQ(ds().Scanning, 1);  // the scan is requested as the Scan button would
    EXPECT_EQ(ds().PendingCount, 0);  // announcing does not count

    // Enabling twice: the second fails in the state the first left.
    EXPECT_EQ(Enable(false), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    EXPECT_EQ(LastBox(), "Failure in response to DG_CONTROL / DAT_USERINTERFACE / MSG_ENABLEDS.\n"
                         "DG DAT MSG is out of expected sequence.");
    // Still one record: the sequence error is found before the Source Manager is called again.
    EXPECT_EQ(g_callbacks.size(), 1u);
}

// The transfer is ready (state 600) when the application hears of it, so it
// may ask for the image information from inside the call-back; a refused
// call-back puts the state back and leaves no scan requested.
TEST_F(ControlTest, ApplicationAsksForImageInfoInsideTheCallBack) {
    Open();
    // The starting values differ from the expected ones, so the checks below fail if the hook is
    // not called at all.
    int16_t stateHeard = 0;
    TW_UINT16 infoRc = TWRC_FAILURE;
    TW_IMAGEINFO info{};
    // The hook holds references to locals of this test, so it must not be called after the body
    // returns.
    g_application = [&](TW_UINT16 msg) {
        if (msg != MSG_XFERREADY) return;
        stateHeard = ds().SourceState;
        // Enters the source a second time while the outer MSG_ENABLEDS is still waiting in
        // RecordingDsm. It works only because the source has already moved to 600.
        infoRc = Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    };
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    EXPECT_EQ(stateHeard, 600);
    EXPECT_EQ(infoRc, TWRC_SUCCESS);
    EXPECT_EQ(+info.ImageWidth, 826);  // 4.13 in at 200 dpi
    // 2.00 in at 200 dpi gives 400 rows.
    EXPECT_EQ(+info.ImageLength, 400);
    EXPECT_EQ(ds().SourceState, 600);
    EXPECT_EQ(Status(), TWCC_SUCCESS);
    EXPECT_TRUE(boxes_.boxes.empty());

    // Refused: back to 400, nothing requested, and the refusal is what is reported.
    ASSERT_EQ(Disable(false), TWRC_SUCCESS);
    g_dsmAnswer = TWRC_FAILURE;
    // The hook still runs, since RecordingDsm answers only after calling it; the source has to
    // take back a state the application has already seen.
    EXPECT_EQ(Enable(false), TWRC_FAILURE);
    EXPECT_EQ(stateHeard, 600);
    EXPECT_EQ(ds().SourceState, 400);
    EXPECT_EQ(ds().Scanning, 0);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
}

// A scan requested without the dialog and never transferred ends at
// MSG_DISABLEDS, MSG_RESET and MSG_CLOSEDS: a dialog shown afterwards is
// idle (Scan enabled, Quit asks to quit, not to abort a scan).
TEST_F(ControlTest, UntakenScanRequestEndsAtDisableResetAndClose) {
    enum Way { kDisable, kReset, kClose };
    // The three ways share one fixture. A pass ends with MSG_CLOSEDS, so the next one starts in
    // 300 and opens the source again.
    for (Way way : {kDisable, kReset, kClose}) {
        SCOPED_TRACE(testing::Message() << "way " << way);
        if (ds().SourceState == 300) Open();
        ASSERT_EQ(Enable(false), TWRC_SUCCESS);
        ASSERT_EQ(ds().Scanning, 1);
        TW_UINT16 count = 0;
        switch (way) {
            case kDisable: ASSERT_EQ(Disable(false), TWRC_SUCCESS); break;
            case kReset: ASSERT_EQ(Pending(MSG_RESET, &count), TWRC_SUCCESS); break;
            // MSG_CLOSEDS is accepted directly from 600, without a reset or a disable before it.
            case kClose: ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_), TWRC_SUCCESS); break;
        }
        EXPECT_EQ(ds().Scanning, 0);
        EXPECT_EQ(ds().WaitingForFirstLine, 0);
        // A reset leads from 600 to 500 only, so the source is still enabled and must be disabled
        // before it can be enabled with the dialog. Closing leads to 300 and needs Open instead;
        // after a disable the state is already 400.
        if (way == kReset) {
            ASSERT_EQ(Disable(false), TWRC_SUCCESS);
        }
        if (way == kClose) Open();

        // No dialog exists at this point, so this call has to create the real one.
        ASSERT_EQ(Enable(true), TWRC_SUCCESS);
        plat::HWND dialog = ds().ScanDialog;
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(plat::IsWindowEnabled(plat::GetDlgItem(dialog, IDC_SCAN)));
        boxes_.boxes.clear();
        // Answering No keeps the quit from being carried out, so the dialog is still there for
        // MSG_CLOSEDS. SendMessage returns after the command is handled, so the box can be checked
        // at once.
        boxes_.answer = plat::IDNO;
        plat::SendMessage(dialog, plat::WM_COMMAND, CMD_QUIT, 0);
        boxes_.answer = 0;
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_EQ(boxes_.boxes[0].text, "Do you want to quit?");
        ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_), TWRC_SUCCESS);
    }
}

// TWRC_FAILURE from the Source Manager becomes the source's own failure, with a condition code and
// a box. Another code goes back to the application as it is, and in both cases the state stays at
// 400.
TEST_F(ControlTest, RefusedAnnouncementKeepsTheStateAndSaysOperationError) {
    Open();
    g_dsmAnswer = TWRC_FAILURE;
    EXPECT_EQ(Enable(false), TWRC_FAILURE);
    EXPECT_EQ(ds().SourceState, 400);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(LastBox(), "Failure in response to DG_CONTROL / DAT_USERINTERFACE / MSG_ENABLEDS.\nOperation error.");
    // A Source Manager that answers something else: its code is passed on, no box.
    g_dsmAnswer = TWRC_CHECKSTATUS;
    boxes_.boxes.clear();
    EXPECT_EQ(Enable(false), TWRC_CHECKSTATUS);
    EXPECT_EQ(ds().SourceState, 400);
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(ControlTest, RequestCloseGoesToTheSourceManagerInAnyState) {
    Open();
    // Called directly, not through DS_Entry, so the condition code is read from the data segment
    // instead of being asked for with Status.
    EXPECT_EQ(RequestClose(), TWRC_SUCCESS);
    EXPECT_EQ(ds().ConditionCode, TWCC_SUCCESS);
    ds().SourceState = 500;
    g_dsmAnswer = TWRC_FAILURE;
    EXPECT_EQ(RequestClose(), TWRC_FAILURE);
    EXPECT_EQ(ds().ConditionCode, TWCC_OPERATIONERROR);
    EXPECT_EQ(ds().SourceState, 500);
    // The refused request counts as well, because RecordingDsm records before it answers.
    ASSERT_EQ(g_callbacks.size(), 2u);
    for (const CallBack& c : g_callbacks) {
        EXPECT_EQ(c.msg, MSG_CLOSEDSREQ);
        EXPECT_EQ(c.dat, DAT_NULL);
        EXPECT_EQ(c.dest, app_.Id);
    }
}

TEST_F(ControlTest, EnableWithDialogWhenNoneCanBeMadeFailsWithLowMemory) {
    Open();
    // Built here and not by Enable, because the test has to see the source change ModalUI from 1
    // to 0. That happens even though enabling then fails.
    TW_USERINTERFACE ui{1, 1, nullptr};
    plat::FailWindowCreationForTests(true);  // USER can make no window
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    // The switch is turned off right after the one call, before any check, so that it cannot
    // affect windows made later.
    plat::FailWindowCreationForTests(false);
    EXPECT_EQ(ui.ModalUI, 0);  // the dialog would be modeless
    EXPECT_EQ(ds().SourceState, 400);
    EXPECT_EQ(Status(), TWCC_LOWMEMORY);
    EXPECT_EQ(LastBox(), "Failure in response to DG_CONTROL / DAT_USERINTERFACE / MSG_ENABLEDS.\nMemory not enough.");
    EXPECT_TRUE(g_callbacks.empty());
}

TEST_F(ControlTest, EnableWithAnExistingDialogShowsItAgain) {
    Open();
    plat::HWND dialog = MakeDialog();
    EXPECT_EQ(Enable(true), TWRC_SUCCESS);
    EXPECT_EQ(ds().SourceState, 500);
    EXPECT_EQ(ds().ScanDialog, dialog);
    EXPECT_TRUE(plat::IsWindowVisible(dialog));
    // An existing dialog does not make a second enable legal: 500 is already past the state that
    // MSG_ENABLEDS needs.
    EXPECT_EQ(Enable(true), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    EXPECT_TRUE(g_callbacks.empty());  // with the dialog, Scan announces the transfer
}

// One run of MSG_DISABLEDS: the state it starts from, the ShowUI value sent, and whether the
// dialog should still be visible afterwards.
struct DisableCase {
    int16_t from;
    bool showUI;
    bool visibleAfter;
};

TEST_F(ControlTest, DisableFrom500And700WithBothShowUIValues) {
    const DisableCase cases[] = {
        {500, true, true}, {500, false, false}, {700, true, true}, {700, false, false}, {600, false, false},
    };
    for (const DisableCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " ShowUI " << c.showUI);
        // Each case starts from an empty data segment, so the set-up has to be repeated in order:
        // LibMain first, then Open. The address passed as the instance serves merely as a non-null
        // handle.
        ResetDataSegment();
        LibMain(reinterpret_cast<plat::HINSTANCE>(&ds));
        Open();
        plat::HWND dialog = MakeDialog();
        ASSERT_EQ(Enable(true), TWRC_SUCCESS);
        // Enabling with the dialog gives 500. The other states are written by hand, after the
        // dialog has been shown and before the disable that is being tested.
        ds().SourceState = c.from;
        ds().PendingCount = 2;
        EXPECT_EQ(Disable(c.showUI), TWRC_SUCCESS);
        EXPECT_EQ(ds().SourceState, 400);
        EXPECT_EQ(Status(), TWCC_SUCCESS);
        EXPECT_EQ(plat::IsWindowVisible(dialog), c.visibleAfter ? plat::TRUE : plat::FALSE);
        // From 600 and 700 the pending transfers are reset; from 500 they are left.
        EXPECT_EQ(ds().PendingCount, c.from == 500 ? 2 : 0);
        EXPECT_EQ(ds().ScanDialog, dialog);  // only MSG_CLOSEDS destroys it
        // Destroyed before the next pass, because resetting the data segment would lose the handle
        // and TearDown sees only the last one.
        plat::DestroyWindow(dialog);
        ds().ScanDialog = nullptr;
    }
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(ControlTest, DisableOutsideItsStatesAndWithoutRecord) {
    EXPECT_EQ(Disable(false), TWRC_FAILURE);  // 300
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    Open();
    EXPECT_EQ(Disable(false), TWRC_SUCCESS);  // 400: nothing to do
    ds().SourceState = 700;
    // The missing record is found before anything is changed, so the source stays in 700.
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    EXPECT_EQ(ds().SourceState, 700);
    // Two things are wrong here, the state and the null record, so only the failure is checked.
    // The next call repeats it in 400, where the record alone is at fault.
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_FAILURE);
    ds().SourceState = 400;
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    // The message is judged before the record: a null record with an unsupported message gives
    // TWCC_BADPROTOCOL, not TWCC_BADVALUE.
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
}

TEST_F(ControlTest, PendingCountWalkWithTransferCountTwo) {
    Open();
    SetXferCount(2);
    TW_UINT16 count;
    ASSERT_EQ(Pending(MSG_GET, &count), TWRC_SUCCESS);
    // Setting the capability to 2 has loaded the pending count, which can already be read in 400.
    EXPECT_EQ(count, 2);
    // End and reset need 600 or 700.
    EXPECT_EQ(Pending(MSG_ENDXFER, &count), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    EXPECT_EQ(Pending(MSG_RESET, &count), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);

    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    EXPECT_EQ(ds().SourceState, 600);
    ASSERT_EQ(Pending(MSG_GET, &count), TWRC_SUCCESS);
    EXPECT_EQ(count, 2);  // announcing does not count
    // The transfer pipelines lower the count at the end of each transfer;
    // here the test plays that part: 700 with one transfer left.
    ds().SourceState = 700;
    ds().PendingCount = 1;
    // MSG_ENDXFER reports the count and does not lower it: 1 stays 1. It only picks the next
    // state, 600 while transfers are left and 500 when the count is 0.
    ASSERT_EQ(Pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ds().SourceState, 600);
    ds().SourceState = 700;
    ds().PendingCount = 0;
    ASSERT_EQ(Pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ds().SourceState, 500);

    // The count set again, then reset from 600: 0 and state 500.
    SetXferCount(2);
    ds().SourceState = 600;
    ASSERT_EQ(Pending(MSG_RESET, &count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ds().PendingCount, 0);
    EXPECT_EQ(ds().SourceState, 500);
    // The reset clears what is pending, not the number the application asked for; XferCount keeps
    // its 2.
    EXPECT_EQ(ds().XferCount, 2);

    // Without a record the count is only kept; other messages are refused.
    ds().SourceState = 600;
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_SET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    // MSG_GET is refused in state 300.
    ds().SourceState = 300;
    EXPECT_EQ(Pending(MSG_GET, &count), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
}

TEST_F(ControlTest, EndTransferWithoutTransferCountGoesTo500) {
    Open();
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    ds().SourceState = 700;  // a transfer has run; the count was 0 and stays 0
    // The 0 expected below must come from the source, since Pending starts its record at 0xBEEF.
    TW_UINT16 count = 99;
    ASSERT_EQ(Pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ds().SourceState, 500);
}

TEST_F(ControlTest, MemoryTransferSetup) {
    TW_SETUPMEMXFER mem{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &mem), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    Open();
    for (int16_t state : {400, 500, 600}) {
        ds().SourceState = state;
        // Cleared on each pass, so sizes left from the previous state cannot satisfy the checks.
        mem = TW_SETUPMEMXFER{};
        ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &mem), TWRC_SUCCESS);
        // The smallest, largest and preferred sizes are equal, so the application has one buffer
        // size to choose: 65536 bytes.
        EXPECT_EQ(+mem.MinBufSize, 65536u);
        EXPECT_EQ(+mem.MaxBufSize, 65536u);
        EXPECT_EQ(+mem.Preferred, 65536u);
    }
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET, &mem), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    ds().SourceState = 700;
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &mem), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
}

// True when the path lies in the folder and the rest of it starts with TWA and has no lower-case
// letter. For the folder /tmp/x, /tmp/x/TWA1.TMP passes and /tmp/x/twa1.tmp does not; the folder's
// own letters are not judged.
bool IsTempName(const std::string& path, const std::string& folder) {
    // Searching backwards from position 0 can match only at the start, which makes rfind a test
    // for a prefix.
    if (path.rfind(folder + "/", 0) != 0) return false;
    std::string name = path.substr(folder.size() + 1);
    for (char c : name)
        if (std::islower(static_cast<unsigned char>(c))) return false;
    return name.rfind("TWA", 0) == 0;
}

TEST_F(ControlTest, FileSetupGetDefaultSetReset) {
    Open();
    TW_SETUPFILEXFER first{}, again{}, fresh{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &first), TWRC_SUCCESS);
    EXPECT_TRUE(IsTempName(first.FileName, tmp_.path)) << first.FileName;
    EXPECT_EQ(first.Format, TWFF_TIFF);
    EXPECT_EQ(first.VRefNum, -1);
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &again), TWRC_SUCCESS);
    // The first MSG_GET settles the name and later ones repeat it, so the application can rely on
    // what it was told.
    EXPECT_STREQ(again.FileName, first.FileName);

    // GETDEFAULT: a new name each time, the stored one untouched.
    std::string previous = first.FileName;
    // The first round compares the new name with the stored one, the second with the name from the
    // first round.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &fresh), TWRC_SUCCESS);
        EXPECT_TRUE(IsTempName(fresh.FileName, tmp_.path)) << fresh.FileName;
        EXPECT_NE(previous, fresh.FileName);
        EXPECT_EQ(fresh.Format, TWFF_TIFF);
        EXPECT_EQ(fresh.VRefNum, -1);
        previous = fresh.FileName;
    }
    EXPECT_STREQ(ds().FileSetup.FileName, first.FileName);

    // SET: BMP with a lower-case name; the name is kept as the application gave it.
    TW_SETUPFILEXFER mine{};
    std::string wanted = tmp_.File("scans/page one.bmp");
    std::snprintf(mine.FileName, sizeof mine.FileName, "%s", wanted.c_str());
    mine.Format = TWFF_BMP;
    mine.VRefNum = 3;
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &mine), TWRC_SUCCESS);
    TW_SETUPFILEXFER got{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &got), TWRC_SUCCESS);
    EXPECT_EQ(std::string(got.FileName), wanted);
    EXPECT_EQ(got.Format, TWFF_BMP);
    EXPECT_EQ(got.VRefNum, 3);

    // SET with another format changes nothing.
    TW_SETUPFILEXFER jpeg = mine;
    // Everything else is copied from the accepted record, so the format alone can cause the
    // refusal.
    jpeg.Format = 4;
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &jpeg), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    EXPECT_EQ(LastBox(), "Failure in response to DG_CONTROL / DAT_SETUPFILEXFER / MSG_SET.\nBad values.");
    EXPECT_EQ(ds().FileSetup.Format, TWFF_BMP);

    // RESET: a fresh temporary name; the application's record is not written.
    TW_SETUPFILEXFER untouched{};
    // Filled with a visible letter so that a write by MSG_RESET would show.
    std::memset(untouched.FileName, 'x', sizeof untouched.FileName);
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_RESET, &untouched), TWRC_SUCCESS);
    EXPECT_EQ(untouched.FileName[0], 'x');
    EXPECT_TRUE(IsTempName(ds().FileSetup.FileName, tmp_.path)) << ds().FileSetup.FileName;
    EXPECT_EQ(ds().FileSetup.Format, TWFF_TIFF);
    EXPECT_EQ(ds().FileSetup.VRefNum, -1);
    // Compared with the last name MSG_GETDEFAULT gave out, so a reset has to make another one.
    EXPECT_NE(std::string(ds().FileSetup.FileName), previous);
}

TEST_F(ControlTest, FileSetupEdges) {
    TW_SETUPFILEXFER setup{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    Open();
    ds().SourceState = 700;
    // Even MSG_SET, which works in 600 further down, is refused once a transfer is running.
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    ds().SourceState = 600;
    for (TW_UINT16 msg : {MSG_GET, MSG_GETDEFAULT, MSG_SET}) {
        EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, msg, nullptr), TWRC_FAILURE) << msg;
        EXPECT_EQ(Status(), TWCC_BADVALUE);
    }
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETCURRENT, &setup), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    // A name that fills the whole field without its zero is ended inside it.
    std::memset(setup.FileName, 'a', sizeof setup.FileName);
    setup.Format = TWFF_TIFF;
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    // The stored name is one character shorter than the field: the last byte holds the closing
    // zero.
    EXPECT_EQ(std::strlen(ds().FileSetup.FileName), sizeof setup.FileName - 1);
}

TEST_F(ControlTest, TransferGroupIsImageInAll32Bits) {
    Open();
    for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET}) {
        // All bits are set beforehand. If only the low 16 bits were written, the high half would
        // stay 0xFFFF and the comparison would fail.
        TW_UINT32 group = 0xFFFFFFFF;
        ASSERT_EQ(Call(DG_CONTROL, DAT_XFERGROUP, msg, &group), TWRC_SUCCESS) << msg;
        EXPECT_EQ(group, DG_IMAGE);
    }
    TW_UINT32 group = DG_IMAGE;
    // Refused although the value is the one the source itself reports: the group can be read and
    // reset but not set.
    EXPECT_EQ(Call(DG_CONTROL, DAT_XFERGROUP, MSG_SET, &group), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    EXPECT_EQ(LastBox(), "Failure in response to DG_CONTROL / DAT_XFERGROUP / MSG_SET.\nBad protocol.");
    EXPECT_EQ(Call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    ds().SourceState = 700;
    EXPECT_EQ(Call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
}

// A scan area in hundredths of the user's unit. 413 by 200 is 4.13 by 2.00 in; 1049 by 508 is
// 10.49 by 5.08 cm, which at 2.54 cm to the inch is the same area after rounding.
struct InfoCase {
    int16_t useInch, width, height;
};

TEST_F(ControlTest, ImageInfoInInchesAndCentimetresIn600And700) {
    Open();
    ScanSettingsRecord& s = ds().ScanSettings;
    s.Type = 1;
    s.Mode[1] = ModeGray;
    s.PixelClass = 1;
    s.XResolution = s.YResolution = 200;
    for (const InfoCase& c : {InfoCase{1, 413, 200}, InfoCase{0, 1049, 508}}) {
        SCOPED_TRACE(c.useInch ? "inches" : "centimetres");
        s.UseInch = c.useInch;
        s.Width = c.width;
        s.Height = c.height;
        s.ImageRows = 120;  // the user stopped the last scan at 120 rows
        // In 600 nothing has been scanned yet, so the length comes from the settings, 2.00 in at
        // 200 dpi or 400 rows, and the 120 rows of the last scan must not show.
        ds().SourceState = 600;
        TW_IMAGEINFO info;
        // Filled with a pattern, so a field the source leaves unwritten fails its check instead of
        // passing as zero.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        EXPECT_EQ(info.XResolution.Whole, 200);
        EXPECT_EQ(info.XResolution.Frac, 0);
        EXPECT_EQ(info.YResolution.Whole, 200);
        EXPECT_EQ(+info.ImageWidth, 826);
        EXPECT_EQ(+info.ImageLength, 400);
        EXPECT_EQ(info.BitsPerPixel, 8);
        EXPECT_EQ(info.PixelType, TWPT_GRAY);
        EXPECT_EQ(info.SamplesPerPixel, 1);
        // All eight entries are compared, so the seven without a sample have to be written as 0.
        const TW_INT16 bits[8] = {8, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(info.BitsPerSample, bits, sizeof bits), 0);
        EXPECT_EQ(info.Planar, 0);
        EXPECT_EQ(info.Compression, TWCP_NONE);
        // The settings are back in the user's unit.
        EXPECT_EQ(s.Width, c.width);
        EXPECT_EQ(s.Height, c.height);
        // The source converts the settings to inches in place for the calculation; 0 says that no
        // conversion is still in effect.
        EXPECT_EQ(ds().UnitsConverted, 0);

        ds().SourceState = 700;
        ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        // In 700 the length is the real row count, 120, while the width still follows from the
        // settings.
        EXPECT_EQ(+info.ImageLength, 120);
        EXPECT_EQ(+info.ImageWidth, 826);
    }
}

TEST_F(ControlTest, ImageInfoByPixelClassAndRefusals) {
    struct ClassCase {
        int16_t pixelClass;
        TW_INT16 bpp, type, samples;
        // Entries not listed in the table are zero, so {8, 8, 8} also demands five zeros. The
        // depth is the sum of the samples: 3 times 8 gives 24.
        TW_INT16 bits[8];
    };
    const ClassCase cases[] = {
        {0, 1, TWPT_BW, 1, {1}},
        {1, 8, TWPT_GRAY, 1, {8}},
        {3, 24, TWPT_RGB, 3, {8, 8, 8}},
    };
    Open();
    ds().SourceState = 600;
    for (const ClassCase& c : cases) {
        ds().ScanSettings.PixelClass = c.pixelClass;
        TW_IMAGEINFO info;
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        EXPECT_EQ(info.BitsPerPixel, c.bpp);
        EXPECT_EQ(info.PixelType, c.type);
        EXPECT_EQ(info.SamplesPerPixel, c.samples);
        EXPECT_EQ(std::memcmp(info.BitsPerSample, c.bits, sizeof c.bits), 0) << c.pixelClass;
    }
    TW_IMAGEINFO info{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_SET, &info), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    // Image information needs 600 or 700; an open or enabled source without a ready transfer
    // refuses it.
    for (int16_t state : {400, 500}) {
        ds().SourceState = state;
        EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
        EXPECT_EQ(Status(), TWCC_SEQERROR);
    }
    EXPECT_EQ(LastBox(), "Failure in response to DG_IMAGE / DAT_IMAGEINFO / MSG_GET.\n"
                         "DG DAT MSG is out of expected sequence.");
}

// Turns the fixed-point value into a double: the whole part plus 65536ths. 4 and 8519 give about
// 4.12999.
double Inches(TW_FIX32 f) { return f.Whole + f.Frac / 65536.0; }

TEST_F(ControlTest, ImageLayoutIs413InchesWide) {
    Open();
    ScanSettingsRecord& s = ds().ScanSettings;
    s.Left = 100;  // the crop edges do not enter the frame
    s.Right = 300;
    for (const InfoCase& c : {InfoCase{1, 413, 200}, InfoCase{0, 1049, 508}}) {
        s.UseInch = c.useInch;
        s.Width = c.width;
        s.Height = c.height;
        TW_IMAGELAYOUT layout;
        std::memset(&layout, 0xAB, sizeof layout);
        ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
        EXPECT_EQ(layout.Frame.Right.Whole, 4);
        // Integer division drops the remainder: 13 * 65536 / 100 is 8519, not 8519.68. That is why
        // the next check allows an error of one 65536th.
        EXPECT_EQ(layout.Frame.Right.Frac, 13u * 65536u / 100u);
        EXPECT_NEAR(Inches(layout.Frame.Right), 4.13, 1.0 / 65536);
        EXPECT_EQ(layout.Frame.Bottom.Whole, 2);
        EXPECT_EQ(layout.Frame.Bottom.Frac, 0);
        EXPECT_EQ(layout.Frame.Left.Whole, 0);
        EXPECT_EQ(layout.Frame.Left.Frac, 0);
        EXPECT_EQ(layout.Frame.Top.Whole, 0);
        EXPECT_EQ(+layout.DocumentNumber, 1u);
        EXPECT_EQ(+layout.PageNumber, 1u);
        EXPECT_EQ(+layout.FrameNumber, 1u);
        // Asking for the layout in centimetres must not leave the width converted to inches.
        EXPECT_EQ(s.Width, c.width);
    }

    TW_IMAGELAYOUT def;
    std::memset(&def, 0xAB, sizeof def);
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &def), TWRC_SUCCESS);
    EXPECT_NEAR(Inches(def.Frame.Right), 4.13, 1.0 / 65536);
    // The default frame is 11 in high whatever the settings say; the last case above left the
    // height at 5.08 cm.
    EXPECT_EQ(def.Frame.Bottom.Whole, 11);
    EXPECT_EQ(def.Frame.Bottom.Frac, 0);
    EXPECT_EQ(def.Frame.Left.Whole, 0);
    EXPECT_EQ(def.Frame.Top.Frac, 0);
    EXPECT_EQ(+def.FrameNumber, 1u);

    // SET and RESET: only in 400, and nothing changes.
    TW_IMAGELAYOUT wanted = def;
    wanted.Frame.Right.Whole = 2;
    // The request for a 2 in width is accepted but not applied: the settings keep the 1049 of the
    // last case, and the record is not corrected either.
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &wanted), TWRC_SUCCESS);
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(s.Width, 1049);
    EXPECT_EQ(wanted.Frame.Right.Whole, 2);
    ds().SourceState = 500;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &wanted), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETCURRENT, &wanted), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    // The state is still 500, so reading the layout is allowed there and the null record is what
    // fails.
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    ds().SourceState = 700;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &wanted), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
}

TEST_F(ControlTest, RefusedDataTypesNameTheTripletInTheBox) {
    struct Refused {
        TW_UINT16 dat;
        const char* name;
    };
    const Refused refused[] = {
        {DAT_CIECOLOR, "DAT_CIECOLOR"},
        {DAT_GRAYRESPONSE, "DAT_GRAYRESPONSE"},
        {DAT_RGBRESPONSE, "DAT_RGBRESPONSE"},
        {DAT_JPEGCOMPRESSION, "DAT_JPEGCOMPRESSION"},
    };
    // Any message, any state.
    for (int16_t state : {300, 400, 700}) {
        // The state is written directly and the source is never opened. Even in 300 the answer is
        // a protocol error, not a sequence error, so the data type is refused before the state
        // matters.
        ds().SourceState = state;
        for (const Refused& r : refused) {
            for (TW_UINT16 msg : {MSG_GET, MSG_SET, MSG_RESET}) {
                boxes_.boxes.clear();
                // A real buffer, so the refusal cannot be blamed on a missing record.
                char data[64] = {};
                EXPECT_EQ(Call(DG_IMAGE, r.dat, msg, data), TWRC_FAILURE);
                EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
                ASSERT_EQ(boxes_.boxes.size(), 1u);
                const char* msgName = msg == MSG_GET ? "MSG_GET" : msg == MSG_SET ? "MSG_SET" : "MSG_RESET";
                EXPECT_EQ(boxes_.boxes[0].text, std::string("Failure in response to DG_IMAGE / ") + r.name + " / " +
                                                    msgName + ".\nBad protocol.");
                EXPECT_EQ(ds().SourceState, state);
            }
        }
    }
}

TEST_F(ControlTest, FailingFileTransferIsNamedAsUnknownDat) {
    // The failure box has no name for DAT_IMAGEFILEXFER, whatever the handler says.
    Open();
    TW_UINT32 handle = 0;
    // The source is only open here, with no transfer ready, so the request has to fail.
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &handle), TWRC_FAILURE);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    // Only the first line of the box is compared; the reason on the second line is left open.
    EXPECT_EQ(boxes_.boxes[0].text.rfind("Failure in response to DG_IMAGE / DAT_???? / MSG_GET.\n", 0), 0u)
        << boxes_.boxes[0].text;
}

}  // namespace
