// DAT_CAPABILITY through DS_Entry: the containers byte for byte, the transfer
// count, the fixed enumerations, ownership, and what an application may get wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/data_segment.h"
#include "source/twain/capabilities.h"
#include "tests/common/fixtures.h"

namespace {

// The records are 2-byte packed: a field wider than that is compared as a
// value (unary +), never bound to a reference.

class CapabilityTest : public SourceTest {
protected:
    // Frees the gathered handles first, then sets the allocation failure back to 0 so that the one
    // set up by the low-memory test cannot reach a later test; the base fixture is torn down last.
    void TearDown() override {
        for (TW_HANDLE h : owned_) plat::GlobalFree(h);
        plat::FailGlobalAllocAt(0);
        SourceTest::TearDown();
    }

    // A query; the container it returns is the application's, freed after the test.
    TW_UINT16 Query(TW_UINT16 msg, TW_UINT16 capId, TW_CAPABILITY* cap) {
        *cap = TW_CAPABILITY{capId, 0, nullptr};
        TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, cap);
        // Ownership follows the handle, not rc: the record is cleared before the call, so a
        // refused query that leaves hContainer null adds nothing to free.
        if (TW_HANDLE h = cap->hContainer) owned_.push_back(h);
        return rc;
    }

    // The container's bytes as the application sees them.
    std::vector<uint8_t> Bytes(const TW_CAPABILITY& cap) {
        auto* p = static_cast<uint8_t*>(plat::GlobalLock(cap.hContainer));
        // GlobalSize covers the whole block, so comparing the full vector checks the container's
        // length as well as its contents. The copy stays valid after the unlock.
        std::vector<uint8_t> bytes(p, p + plat::GlobalSize(cap.hContainer));
        plat::GlobalUnlock(cap.hContainer);
        return bytes;
    }

    // Reads Item as a signed 32-bit number, so 0xFFFFFFFF comes back as -1 while a zero-extended
    // 0xFFFE stays 65534. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    int32_t OneValueItem(TW_UINT16 msg, TW_UINT16 capId) {
        TW_CAPABILITY cap;
        EXPECT_EQ(Query(msg, capId, &cap), TWRC_SUCCESS);
        EXPECT_EQ(cap.ConType, TWON_ONEVALUE);
        auto* one = static_cast<TW_ONEVALUE*>(plat::GlobalLock(cap.hContainer));
        int32_t item = static_cast<int32_t>(one->Item);
        plat::GlobalUnlock(cap.hContainer);
        return item;
    }

    // A one-value container made by the application in our global heap.
    TW_CAPABILITY AppOneValue(TW_UINT16 capId, TW_UINT16 itemType, TW_UINT32 item) {
        // The handle goes into owned_ at once, so tests must not free it themselves. Item is
        // stored as the raw 32 bits given: 0xFFFF with TWTY_INT16 leaves the upper half zero, and
        // any sign extension seen later is the source's doing.
        TW_HANDLE h = plat::GlobalAlloc(plat::GHND, sizeof(TW_ONEVALUE));
        owned_.push_back(h);
        auto* one = static_cast<TW_ONEVALUE*>(plat::GlobalLock(h));
        one->ItemType = itemType;
        one->Item = item;
        plat::GlobalUnlock(h);
        return TW_CAPABILITY{capId, TWON_ONEVALUE, h};
    }

    // The record is passed by value, so whatever the source writes into it stays in this copy; the
    // caller's record still names the same block.
    TW_UINT16 Send(TW_UINT16 msg, TW_CAPABILITY cap) { return Call(DG_CONTROL, DAT_CAPABILITY, msg, &cap); }

    // Blocks from the plat heap that TearDown frees, each entered once. Memory from calloc must
    // stay out of it and be released with std::free.
    std::vector<TW_HANDLE> owned_;
};

TEST_F(CapabilityTest, TransferCountOneValueIsInt16ByteForByte) {
    Open();
    TW_CAPABILITY cap;
    ASSERT_EQ(Query(MSG_GET, CAP_XFERCOUNT, &cap), TWRC_SUCCESS);
    EXPECT_EQ(cap.ConType, TWON_ONEVALUE);
    std::vector<uint8_t> bytes = Bytes(cap);
    ASSERT_GE(bytes.size(), 6u);
    const uint8_t expected[] = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00};  // TWTY_INT16, Item 1
    // Only ItemType (2 bytes) and Item (4 bytes), low byte first, are compared; the block itself
    // may be longer.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), std::vector<uint8_t>(expected, expected + 6));

    // A negative count is sign-extended into all 32 bits of Item.
    TW_CAPABILITY minusOne = AppOneValue(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF);
    // Item goes in as 0x0000FFFF and comes back as FF FF FF FF, so the count is kept as 16 bits
    // and widened again when the answer is built.
    ASSERT_EQ(Send(MSG_SET, minusOne), TWRC_SUCCESS);
    ASSERT_EQ(Query(MSG_GET, CAP_XFERCOUNT, &cap), TWRC_SUCCESS);
    bytes = Bytes(cap);
    const uint8_t negative[] = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), std::vector<uint8_t>(negative, negative + 6));
}

// The header is 2 + 4 + 4 + 4 bytes with no padding, followed by 2 bytes per item: three pixel
// types make 14 + 6 = 20 bytes. A padded struct would shift every field after ItemType.
TEST_F(CapabilityTest, EnumerationsAreFourteenByteHeaderAndTheirItems) {
    struct Case {
        TW_UINT16 cap;
        std::vector<uint16_t> items;
    };
    const Case cases[] = {
        {ICAP_PIXELTYPE, {TWPT_BW, TWPT_GRAY, TWPT_RGB}},
        {ICAP_UNITS, {TWUN_INCHES, TWUN_CENTIMETERS}},
        {ICAP_XFERMECH, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}},
        {ICAP_PIXELFLAVOR, {TWPF_CHOCOLATE, TWPF_VANILLA}},
    };
    Open();
    // The scan settings are moved away from black and white on purpose. If CurrentIndex were
    // worked out from them, the pixel type answer would no longer be the all-zero index expected
    // below.
    ds().ScanSettings.Mode[ds().ScanSettings.Type] = 0;  // colour: still reported as black and white
    ds().ScanSettings.PixelClass = 3;
    for (const Case& c : cases) {
        // All three queries must give identical bytes, since both indexes are fixed at 0 for these
        // capabilities.
        for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT}) {
            TW_CAPABILITY cap;
            ASSERT_EQ(Query(msg, c.cap, &cap), TWRC_SUCCESS) << c.cap;
            EXPECT_EQ(cap.ConType, TWON_ENUMERATION);
            std::vector<uint8_t> expected = {0x04, 0x00,  // TWTY_UINT16
                                             static_cast<uint8_t>(c.items.size()), 0, 0, 0,
                                             0, 0, 0, 0,  // CurrentIndex
                                             0, 0, 0, 0};  // DefaultIndex
            for (uint16_t item : c.items) {
                expected.push_back(static_cast<uint8_t>(item));
                expected.push_back(static_cast<uint8_t>(item >> 8));
            }
            // Whole vectors are compared, so extra bytes after the last item fail the test too.
            EXPECT_EQ(Bytes(cap), expected) << "cap " << c.cap << " msg " << msg;
        }
    }
    EXPECT_TRUE(boxes_.boxes.empty());
}

// The three queries answer from different values. After opening, MSG_GET gives 1 and the other two
// give 0; a set moves MSG_GET and MSG_GETCURRENT together, while MSG_GETDEFAULT stays 0.
TEST_F(CapabilityTest, TransferCountSetGetCurrentDefaultReset) {
    Open();
    EXPECT_EQ(OneValueItem(MSG_GET, CAP_XFERCOUNT), 1);
    EXPECT_EQ(OneValueItem(MSG_GETCURRENT, CAP_XFERCOUNT), 0);
    EXPECT_EQ(OneValueItem(MSG_GETDEFAULT, CAP_XFERCOUNT), 0);

    ASSERT_EQ(Send(MSG_SET, AppOneValue(CAP_XFERCOUNT, TWTY_INT16, 3)), TWRC_SUCCESS);
    EXPECT_EQ(OneValueItem(MSG_GET, CAP_XFERCOUNT), 3);
    EXPECT_EQ(OneValueItem(MSG_GETCURRENT, CAP_XFERCOUNT), 3);
    EXPECT_EQ(OneValueItem(MSG_GETDEFAULT, CAP_XFERCOUNT), 0);

    // The 9 sent along is not stored: a reset only puts the current value back to 0, and MSG_GET
    // still reports the 3 set before.
    ASSERT_EQ(Send(MSG_RESET, AppOneValue(CAP_XFERCOUNT, TWTY_INT16, 9)), TWRC_SUCCESS);
    EXPECT_EQ(OneValueItem(MSG_GETCURRENT, CAP_XFERCOUNT), 0);
    EXPECT_EQ(OneValueItem(MSG_GET, CAP_XFERCOUNT), 3);

    // A UINT8 item: 5 whatever the count held before (here 300, high byte 1).
    ASSERT_EQ(Send(MSG_SET, AppOneValue(CAP_XFERCOUNT, TWTY_INT16, 300)), TWRC_SUCCESS);
    // 300 is 0x012C. Replacing only its low byte with 5 would leave 0x0105, which is 261, so the
    // one-byte item has to be widened before it is stored.
    ASSERT_EQ(Send(MSG_SET, AppOneValue(CAP_XFERCOUNT, TWTY_UINT8, 5)), TWRC_SUCCESS);
    EXPECT_EQ(ds().XferCount, 5);
    // The signed byte is sign-extended: 0xFF becomes -1, not 255.
    ASSERT_EQ(Send(MSG_SET, AppOneValue(CAP_XFERCOUNT, TWTY_INT8, 0xFF)), TWRC_SUCCESS);
    EXPECT_EQ(ds().XferCount, -1);
    // A 32-bit item gives its low word.
    ASSERT_EQ(Send(MSG_SET, AppOneValue(CAP_XFERCOUNT, TWTY_UINT32, 0x00020007)), TWRC_SUCCESS);
    EXPECT_EQ(ds().XferCount, 7);
    // A set writes the pending count together with XferCount, so both hold 7 here; the 2 in the
    // high word is dropped.
    EXPECT_EQ(ds().PendingCount, 7);
}

TEST_F(CapabilityTest, CompressionIsStoredAndReported) {
    Open();
    EXPECT_EQ(OneValueItem(MSG_GET, ICAP_COMPRESSION), TWCP_NONE);
    // The value has its top bit set to tell the two widenings apart: sign extension would report
    // -2, zero extension 65534. It also shows that the compression value is stored without a range
    // check.
    ASSERT_EQ(Send(MSG_SET, AppOneValue(ICAP_COMPRESSION, TWTY_UINT16, 0xFFFE)), TWRC_SUCCESS);
    // UINT16 is zero-extended into Item.
    EXPECT_EQ(OneValueItem(MSG_GETCURRENT, ICAP_COMPRESSION), 0xFFFE);
    ASSERT_EQ(Send(MSG_RESET, AppOneValue(ICAP_COMPRESSION, TWTY_UINT16, 0)), TWRC_SUCCESS);
    EXPECT_EQ(OneValueItem(MSG_GETDEFAULT, ICAP_COMPRESSION), 0);
}

TEST_F(CapabilityTest, FixedCapabilitiesReadWhatIsSentAndChangeNothing) {
    Open();
    // Success here means only that the container could be read. The values sent differ from the
    // reported current ones, so a stored value would show up in the query at the end.
    EXPECT_EQ(Send(MSG_SET, AppOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY)), TWRC_SUCCESS);
    EXPECT_EQ(Send(MSG_SET, AppOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB)), TWRC_SUCCESS);
    EXPECT_EQ(Send(MSG_RESET, AppOneValue(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_VANILLA)), TWRC_SUCCESS);
    TW_CAPABILITY sent;
    ASSERT_EQ(Query(MSG_GET, ICAP_UNITS, &sent), TWRC_SUCCESS);  // an enumeration of ours, sent back
    EXPECT_EQ(Send(MSG_SET, sent), TWRC_SUCCESS);
    // A range is neither of the two forms read.
    TW_CAPABILITY range = AppOneValue(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS);
    // Only the label changes; the block still holds a valid one-value record, so ConType alone
    // causes the refusal.
    range.ConType = TWON_RANGE;
    EXPECT_EQ(Send(MSG_SET, range), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);

    TW_CAPABILITY cap;
    ASSERT_EQ(Query(MSG_GET, ICAP_XFERMECH, &cap), TWRC_SUCCESS);
    auto* e = static_cast<TW_ENUMERATION*>(plat::GlobalLock(cap.hContainer));
    // Index 0 is still TWSX_NATIVE, although TWSX_MEMORY was sent and accepted above.
    EXPECT_EQ(+e->CurrentIndex, 0u);
    EXPECT_EQ(+e->NumItems, 3u);
    plat::GlobalUnlock(cap.hContainer);
}

TEST_F(CapabilityTest, StatesAndRefusals) {
    // Queries need state 400 to 700; the state test comes before the capability test.
    TW_CAPABILITY cap;
    // The query is made before Open() and for a capability that is not offered. With the two tests
    // in the other order the status would be TWCC_BADCAP and no box would appear.
    EXPECT_EQ(Query(MSG_GET, ICAP_XRESOLUTION, &cap), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text,
              "Failure in response to DG_CONTROL / DAT_CAPABILITY / MSG_GET.\nDG DAT MSG is out of expected sequence.");
    // Settings are taken in state 300 and in state 700.
    EXPECT_EQ(Send(MSG_SET, AppOneValue(CAP_XFERCOUNT, TWTY_INT16, 4)), TWRC_SUCCESS);
    Open();
    // The state is written directly, which reaches 700 without running a transfer.
    ds().SourceState = 700;
    EXPECT_EQ(Send(MSG_SET, AppOneValue(CAP_XFERCOUNT, TWTY_INT16, 2)), TWRC_SUCCESS);
    EXPECT_EQ(ds().XferCount, 2);
    // Drops the box from the sequence error so that the counts below start from zero.
    boxes_.boxes.clear();

    // A capability not offered: TWCC_BADCAP and no box, for queries and settings.
    EXPECT_EQ(Query(MSG_GET, ICAP_XRESOLUTION, &cap), TWRC_FAILURE);
    EXPECT_EQ(+cap.hContainer, nullptr);
    EXPECT_EQ(Status(), TWCC_BADCAP);
    EXPECT_EQ(Send(MSG_SET, AppOneValue(ICAP_YRESOLUTION, TWTY_INT16, 4)), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADCAP);
    EXPECT_TRUE(boxes_.boxes.empty());

    // Other messages, and the count in an enumeration.
    EXPECT_EQ(Query(MSG_GETFIRST, CAP_XFERCOUNT, &cap), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    TW_CAPABILITY enumeration = AppOneValue(CAP_XFERCOUNT, TWTY_INT16, 6);
    // The block is a readable INT16 item of 6, but the count is accepted only as a one-value
    // container, so the 2 set earlier must survive.
    enumeration.ConType = TWON_ENUMERATION;
    EXPECT_EQ(Send(MSG_SET, enumeration), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    EXPECT_EQ(ds().XferCount, 2);
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].text, "Failure in response to DG_CONTROL / DAT_CAPABILITY / MSG_????.\nBad protocol.");
    EXPECT_EQ(boxes_.boxes[1].text, "Failure in response to DG_CONTROL / DAT_CAPABILITY / MSG_SET.\nBad values.");
}

TEST_F(CapabilityTest, BadContainersFailWithBadValueAndChangeNothing) {
    Open();
    // Starts from 2, not the opening value 1, so that a refused set that still wrote something, or
    // put the count back to its start, would be noticed.
    ASSERT_EQ(Send(MSG_SET, AppOneValue(CAP_XFERCOUNT, TWTY_INT16, 2)), TWRC_SUCCESS);
    TW_CAPABILITY unknownType = AppOneValue(CAP_XFERCOUNT, 0x0042, 9);
    TW_CAPABILITY noHandle{CAP_XFERCOUNT, TWON_ONEVALUE, nullptr};
    TW_HANDLE tiny = plat::GlobalAlloc(plat::GHND, 3);  // ours, too small for ItemType and an item
    owned_.push_back(tiny);
    // The type is valid, so size is the only thing wrong: after the 2-byte ItemType one byte is
    // left, and an INT16 item needs two. The handle is used directly as the block's address here.
    static_cast<uint8_t*>(tiny)[0] = TWTY_INT16;
    TW_CAPABILITY tooSmall{CAP_XFERCOUNT, TWON_ONEVALUE, tiny};
    // ItemType comes first in both container forms, so this one-value block relabelled as an
    // enumeration presents 0x0042 as its item type.
    TW_CAPABILITY badEnumeration = AppOneValue(ICAP_PIXELTYPE, 0x0042, 0);
    badEnumeration.ConType = TWON_ENUMERATION;
    TW_CAPABILITY nullEnumeration{ICAP_UNITS, TWON_ENUMERATION, nullptr};
    TW_CAPABILITY badFlavor = AppOneValue(ICAP_PIXELFLAVOR, 13, 0);
    TW_CAPABILITY badCompression = AppOneValue(ICAP_COMPRESSION, 0xFFFF, 1);

    for (const TW_CAPABILITY& cap : {unknownType, noHandle, tooSmall, badEnumeration, nullEnumeration, badFlavor,
                                     badCompression}) {
        // Cleared for each container, so the check for one box proves that every refusal shows its
        // own and only one.
        boxes_.boxes.clear();
        EXPECT_EQ(Send(MSG_SET, cap), TWRC_FAILURE) << cap.Cap;
        EXPECT_EQ(Status(), TWCC_BADVALUE) << cap.Cap;
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_EQ(boxes_.boxes[0].text, "Failure in response to DG_CONTROL / DAT_CAPABILITY / MSG_SET.\nBad values.");
    }
    // Checked after all the refusals: a bad container must be rejected before any of the stored
    // values is touched.
    EXPECT_EQ(ds().XferCount, 2);
    EXPECT_EQ(ds().PendingCount, 2);
    EXPECT_EQ(ds().CompressionValue, TWCP_NONE);

    // No record at all.
    for (TW_UINT16 msg : {MSG_GET, MSG_SET, MSG_RESET}) {
        EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, msg, nullptr), TWRC_FAILURE);
        EXPECT_EQ(Status(), TWCC_BADVALUE);
    }
}

TEST_F(CapabilityTest, ContainersTheApplicationAllocatedItselfAreReadInPlace) {
    // On this host applications allocate TWAIN memory with calloc: not a block
    // of ours, read as it stands, neither freed nor kept.
    Open();
    auto* one = static_cast<TW_ONEVALUE*>(std::calloc(1, sizeof(TW_ONEVALUE)));
    one->ItemType = TWTY_INT16;
    one->Item = 6;
    // Counted after the calloc, which is not one of these blocks. An equal count after the call
    // shows that the source neither kept a copy in the heap nor freed a block of it.
    size_t blocks = plat::GlobalBlocksInUse();
    ASSERT_EQ(Send(MSG_SET, TW_CAPABILITY{CAP_XFERCOUNT, TWON_ONEVALUE, one}), TWRC_SUCCESS);
    EXPECT_EQ(ds().XferCount, 6);
    EXPECT_EQ(+one->Item, 6u);
    EXPECT_EQ(plat::GlobalBlocksInUse(), blocks);
    std::free(one);

    // Our own block is not freed either, and is left unlocked.
    TW_CAPABILITY ours = AppOneValue(CAP_XFERCOUNT, TWTY_INT16, 8);
    ASSERT_EQ(Send(MSG_SET, ours), TWRC_SUCCESS);
    EXPECT_TRUE(plat::IsGlobalBlock(ours.hContainer));
    // A count of zero means that each lock taken while reading the item was matched by an unlock.
    EXPECT_EQ(plat::GlobalLockCount(ours.hContainer), 0u);
}

TEST_F(CapabilityTest, BuiltContainersBelongToTheApplication) {
    Open();
    // Counted after Open(), so the two extra blocks found after closing are exactly the two
    // containers; closing must release neither.
    size_t blocks = plat::GlobalBlocksInUse();
    TW_CAPABILITY a, b;
    ASSERT_EQ(Query(MSG_GET, ICAP_PIXELTYPE, &a), TWRC_SUCCESS);
    ASSERT_EQ(Query(MSG_GET, CAP_XFERCOUNT, &b), TWRC_SUCCESS);
    // Both stay allocated and unlocked after the calls and after closing.
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_), TWRC_SUCCESS);
    EXPECT_EQ(plat::GlobalBlocksInUse(), blocks + 2);
    EXPECT_EQ(plat::GlobalSize(a.hContainer), 14u + 3 * 2);
    EXPECT_EQ(plat::GlobalLockCount(a.hContainer), 0u);
    EXPECT_EQ(plat::GlobalLockCount(b.hContainer), 0u);
}

TEST_F(CapabilityTest, NoMemoryForTheContainerFailsWithLowMemory) {
    Open();
    size_t blocks = plat::GlobalBlocksInUse();
    for (TW_UINT16 capId : {CAP_XFERCOUNT, ICAP_UNITS}) {
        boxes_.boxes.clear();
        // Makes the next allocation fail, and is set again for each capability so that both the
        // one-value and the enumeration builder meet it.
        plat::FailGlobalAllocAt(1);
        // The handle starts as a non-null marker that is never followed, so finding null
        // afterwards proves that the source cleared it. Query() would not do here: it presets
        // null, and would queue a leftover marker for freeing.
        TW_CAPABILITY cap{capId, 0, reinterpret_cast<TW_HANDLE>(0x1)};
        EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);
        EXPECT_EQ(+cap.hContainer, nullptr);
        EXPECT_EQ(Status(), TWCC_LOWMEMORY);
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_EQ(boxes_.boxes[0].text, "Failure in response to DG_CONTROL / DAT_CAPABILITY / MSG_GET.\nMemory not enough.");
    }
    EXPECT_EQ(plat::GlobalBlocksInUse(), blocks);
}

// Calls the container routines directly, with no source opened. A size of 0 stands for an unknown
// type, and the builders return 1 when they fail.
TEST(ContainerRoutines, ItemSizesAndUnknownTypes) {
    const std::pair<TW_UINT16, TW_UINT16> sizes[] = {
        {TWTY_INT8, 1},  {TWTY_INT16, 2},  {TWTY_INT32, 4},  {TWTY_UINT8, 1},  {TWTY_UINT16, 2},
        {TWTY_UINT32, 4}, {TWTY_BOOL, 2},  {TWTY_FIX32, 4},  {TWTY_FRAME, 16}, {TWTY_STR32, 34},
        {TWTY_STR64, 66}, {TWTY_STR128, 130}, {TWTY_STR255, 256}, {0x000d, 0}, {0xffff, 0},
    };
    for (auto [type, size] : sizes) EXPECT_EQ(ItemSize(type), size) << type;

    // Builders refuse a type they cannot size and leave nothing behind.
    size_t blocks = plat::GlobalBlocksInUse();
    TW_CAPABILITY cap{CAP_XFERCOUNT, 0, reinterpret_cast<TW_HANDLE>(0x1)};
    int16_t v = 1;
    EXPECT_EQ(BuildOneValue(cap, 0x0042, &v), 1);
    EXPECT_EQ(+cap.hContainer, nullptr);
    EnumerationHeader header{0x0042, 1, 0, 0};
    // Put back because the failed one-value build has already cleared it; without this the null
    // check below would prove nothing about BuildEnumeration.
    cap.hContainer = reinterpret_cast<TW_HANDLE>(0x1);
    EXPECT_EQ(BuildEnumeration(cap, header, &v), 1);
    EXPECT_EQ(+cap.hContainer, nullptr);
    EXPECT_EQ(plat::GlobalBlocksInUse(), blocks);
}

}  // namespace
