// DS_Entry: the checks before dispatch, the tables, DAT_IDENTITY, DAT_STATUS
// and the failure box.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/twain/entry.h"
#include "tests/common/fixtures.h"

namespace {

// Sends single triplets to DS_Entry, mostly through the fixture's Call, and checks four results
// side by side: the return code, the condition code, the data segment behind ds() and the boxes
// recorded in boxes_. A test begins with the source in state 300, and Open takes it to 400. Tests
// that need a higher state write ds().SourceState directly instead of running a scan. Status
// returns the last condition code and clears it, so an expected code can be read just once after
// its failure.
class EntryTest : public SourceTest {};

// The identity is readable before MSG_OPENDS, in state 300. Its Id is still 0 because no Source
// Manager has passed one in yet.
TEST_F(EntryTest, IdentityAtLoadComesFromTheStringTable) {
    TW_IDENTITY id{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.Manufacturer, "Morvane Corporation");
    EXPECT_STREQ(id.ProductFamily, "Morvane Scanner");
    EXPECT_STREQ(id.ProductName, "TREVOLUX");
    EXPECT_STREQ(id.Version.Info, "Release 1.00, Oct 27, 1994");
    EXPECT_EQ(id.Version.MajorNum, 1);
    EXPECT_EQ(id.Version.Language, 13);
    EXPECT_EQ(id.Version.Country, TWCY_USA);
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 9);  // the 1.9 record layout of this host
    // EXPECT_EQ takes its arguments by reference, which cannot bind to a wide field of a 2-byte
    // packed record. The unary plus makes a temporary value to compare instead.
    EXPECT_EQ(+id.SupportedGroups, DG_CONTROL | DG_IMAGE);
    EXPECT_EQ(+id.Id, 0u);
}

// MSG_OPENDS replaces the Id of 0 seen at load with the caller's 42, and stores the application's
// identity beside it.
TEST_F(EntryTest, OpenKeepsTheIdentityTheSourceManagerPassed) {
    Open();
    EXPECT_EQ(ds().SourceState, 400);
    TW_IDENTITY id{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
    EXPECT_EQ(+id.Id, 42u);
    EXPECT_EQ(+ds().AppIdentity.Id, +app_.Id);
}

// A second MSG_OPENDS shows its failure in three places: the return code, the condition code, and
// one box with the triplet on its first line and the reason on its second.
TEST_F(EntryTest, OpenInState400FailsWithSequenceErrorAndBox) {
    Open();
    TW_IDENTITY again = sourceId_;
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text,
              "Failure in response to DG_CONTROL / DAT_IDENTITY / MSG_OPENDS.\n"
              "DG DAT MSG is out of expected sequence.");
    EXPECT_EQ(boxes_.boxes[0].caption, "Scanner TWAIN Source Error");
    EXPECT_EQ(boxes_.boxes[0].type, plat::MB_OK | plat::MB_ICONHAND);
}

// Closing a source that is not open counts as success, and the null record does no harm there.
// Opening afterwards still works, and the close that follows goes back to 300 and clears the
// stored application Id.
TEST_F(EntryTest, CloseInState300SucceedsAndChangesNothing) {
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(ds().SourceState, 300);
    Open();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_), TWRC_SUCCESS);
    EXPECT_EQ(ds().SourceState, 300);
    EXPECT_EQ(+ds().AppIdentity.Id, 0u);
}

// State and count are set by hand. A pending count of 2 makes a reset on the way down visible,
// since MSG_RESET would leave 0.
TEST_F(EntryTest, CloseFromState700KeepsPendingCountThroughDisable) {
    Open();
    ds().SourceState = 700;
    ds().PendingCount = 2;
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_), TWRC_SUCCESS);
    EXPECT_EQ(ds().SourceState, 300);
    EXPECT_EQ(ds().PendingCount, 2);  // the state went to 500 first, so no reset of the pending transfers
    EXPECT_TRUE(boxes_.boxes.empty());
}

// DS_Entry is called directly here because the origin itself is under test. Neither refused call
// consumes the condition code, although both ask for DAT_STATUS, so the rightful application still
// finds TWCC_BADDEST at its next read.
TEST_F(EntryTest, ForeignOriginIsRefusedQuietlyAndTheCodeIsKept) {
    Open();
    TW_IDENTITY stranger = app_;
    stranger.Id = 99;
    TW_STATUS status{};
    EXPECT_EQ(DS_Entry(&stranger, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_EQ(DS_Entry(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(Status(), TWCC_BADDEST);
    EXPECT_EQ(Status(), TWCC_SUCCESS);  // read once, then cleared
}

TEST_F(EntryTest, ProcessEventByState) {
    plat::MSG msg{};
    // 0x1234 is a marker: if it is still there after a call, TWMessage was not written.
    TW_EVENT event{&msg, 0x1234};
    // 300 and 400: sequence error, no box.
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_FAILURE);
    Open();
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    EXPECT_TRUE(boxes_.boxes.empty());
    // 500 without a dialog: not the source's event, TWMessage untouched.
    ds().SourceState = 500;
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    EXPECT_EQ(event.TWMessage, 0x1234);
    // Whatever the group and DAT: the message decides.
    EXPECT_EQ(Call(0x77, 0x999, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
}

// With ScanDialog set, the filter decides whose event it is. Message 5 for the dialog is claimed,
// giving TWRC_DSEVENT and MSG_NULL in place of the marker; message 6 without a window is passed
// back with its marker intact.
TEST_F(EntryTest, ProcessEventGoesToTheDialogFilter) {
    Open();
    ds().SourceState = 600;
    plat::HWND dialog = plat::CreateWindowCore("test", "", 0, nullptr, 0, nullptr);
    ds().ScanDialog = dialog;
    plat::SetDialogMessageFilter([&](plat::HWND d, plat::MSG* m) { return d == dialog && m->message == 5; });
    plat::MSG mine{dialog, 5, 0, 0, 0}, other{nullptr, 6, 0, 0, 0};
    TW_EVENT event{&mine, 0x1234};
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_NULL);
    TW_EVENT notMine{&other, 0x1234};
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &notMine), TWRC_NOTDSEVENT);
    EXPECT_EQ(notMine.TWMessage, 0x1234);
    // The filter captures the local dialog by reference, so it has to be removed before this test
    // returns.
    plat::SetDialogMessageFilter(nullptr);
    ds().ScanDialog = nullptr;
}

// A triplet that must be refused, with the way the failure box spells it.
struct Refusal {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    const char* text;
};

// Each part of the triplet is named on its own: an unknown one becomes question marks while the
// known ones keep their names, even where the combination is not supported. The null record plays
// no part, as the code is TWCC_BADPROTOCOL and not TWCC_BADVALUE.
TEST_F(EntryTest, RefusedGroupsAndDataTypesNameTheTriplet) {
    const Refusal cases[] = {
        // A DG whose low word is 1 but whose high word is set is no DG_CONTROL.
        {0x00010001, DAT_STATUS, MSG_GET, "DG_???? / DAT_STATUS / MSG_GET"},
        {DG_CONTROL, 0x0777, MSG_SET, "DG_CONTROL / DAT_???? / MSG_SET"},
        {DG_CONTROL, DAT_IMAGEINFO, MSG_GET, "DG_CONTROL / DAT_IMAGEINFO / MSG_GET"},
        {DG_IMAGE, DAT_IDENTITY, 0x0999, "DG_IMAGE / DAT_IDENTITY / MSG_????"},
        {DG_CONTROL, DAT_IDENTITY, MSG_ENDXFER, "DG_CONTROL / DAT_IDENTITY / MSG_ENDXFER"},
    };
    Open();
    for (const Refusal& c : cases) {
        // Emptied for each case, so that the count of 1 and boxes[0] below belong to this triplet
        // alone.
        boxes_.boxes.clear();
        EXPECT_EQ(Call(c.dg, c.dat, c.msg, nullptr), TWRC_FAILURE) << c.text;
        ASSERT_EQ(boxes_.boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes_.boxes[0].text, std::string("Failure in response to ") + c.text + ".\nBad protocol.");
        EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    }
}

// ReportFailure is called without DS_Entry, since it builds the text from the triplet and the code
// alone. The code 77 has no text of its own and falls back to the unknown one.
TEST_F(EntryTest, FailureWithSuccessCodeEndsWithSuccessText) {
    TripletArgs args{&app_, DG_CONTROL, DAT_CAPABILITY, MSG_SET, nullptr};
    ReportFailure(args, TWCC_SUCCESS);
    ReportFailure(args, 77);
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].text, "Failure in response to DG_CONTROL / DAT_CAPABILITY / MSG_SET.\nSuccess.");
    EXPECT_EQ(boxes_.boxes[1].text, "Failure in response to DG_CONTROL / DAT_CAPABILITY / MSG_SET.\nUnknown Error.");
}

// The first read hands over the code and clears it, so the second finds success. DAT_STATUS can
// only be read here: MSG_SET on it fails.
TEST_F(EntryTest, StatusReadTwice) {
    Open();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &sourceId_), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    EXPECT_EQ(Status(), TWCC_SUCCESS);
    EXPECT_EQ(Call(DG_CONTROL, DAT_STATUS, MSG_SET, nullptr), TWRC_FAILURE);
}

TEST_F(EntryTest, NullRecordsAreRefusedNotFollowed) {
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_FAILURE);
    EXPECT_EQ(ds().SourceState, 300);
    // Unlike the identity calls above, a status query without a record still succeeds.
    EXPECT_EQ(Call(DG_CONTROL, DAT_STATUS, MSG_GET, nullptr), TWRC_SUCCESS);
}

}  // namespace
