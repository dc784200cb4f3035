// The capabilities as a 1.9 application negotiates them (twain_probe
// --table, a program of its own with no display): for each capability
// MSG_QUERYSUPPORT, MSG_GET, MSG_GETCURRENT, MSG_SET, MSG_GETCURRENT again;
// then the scan shows what the settings did (size, depth and resolution in
// DAT_IMAGEINFO, and the transfer the application chose).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/common/fixtures.h"

namespace {

std::map<std::string, std::string> Lines(const std::string& output, const std::string& prefix) {
    std::map<std::string, std::string> byKey;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string rest = line.substr(prefix.size());
        size_t space = rest.find(' ');
        byKey[rest.substr(0, space)] = space == std::string::npos ? "" : rest.substr(space + 1);
    }
    return byKey;
}

TEST(CapabilityTable, EachCapabilityAnswersAndWhatIsSetReachesTheScan) {
    TempDir windir;
    const std::string command = "env QT_QPA_PLATFORM=offscreen TREVOLUX_WINDIR=" + windir.path +
                                " TREVOLUX_MACHINE=card=0x100,irq=5,model=gray800,speed=20,page=" + SourceDir() +
                                "/samples/chart.png " + BuildDir() + "/bin/twain_probe --dsm " + BuildDir() +
                                "/disk/TWAIN.DLL --no-ui --table --timeout 60";
    const ShellOutcome run = RunShell(command);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto caps = Lines(run.output, "cap ");

    // QUERYSUPPORT: 31 = get, set, default, current, reset; 13 = the three gets.
    const std::map<std::string, std::string> expected = {
        {"0x0001", "query 31 get 1 current 0 set 1 ok after 1"},
        {"0x100b", "query 13 get 1 current 1 set 0 fail:10 after 1"},       // CAP_INDICATORS
        {"0x100e", "query 13 get 1 current 1 set 0 fail:10 after 1"},       // CAP_UICONTROLLABLE: TRUE
        {"0x100f", "query 13 get 1 current 1 set 0 fail:10 after 1"},       // CAP_DEVICEONLINE: the card answers
        {"0x0100", "query 31 get 0 current 0 set 6 fail:10 after 0"},       // ICAP_COMPRESSION: NONE only
        {"0x0101", "query 31 get [0,1*] current 1 set 0 ok after 0"},       // ICAP_PIXELTYPE: gray, then BW
        {"0x0102", "query 31 get [0*] current 0 set 1 fail:10 after 0"},    // ICAP_UNITS: inches only
        {"0x0103", "query 31 get [0*,1,2] current 0 set 2 ok after 2"},     // ICAP_XFERMECH: memory kept
        {"0x111f", "query 13 get 0 current 0 set 1 fail:10 after 0"},       // ICAP_PIXELFLAVOR
        {"0x1118", "query 31 get [100.00,200.00*,300.00,400.00,500.00,600.00,700.00,800.00] current 200.00 set 300 ok after 300.00"},
        {"0x1119", "query 31 get [100.00,200.00*,300.00,400.00,500.00,600.00,700.00,800.00] current 200.00 set 300 ok after 300.00"},
        {"0x112b", "query 13 get 1 current 1 set 8 fail:10 after 1"},       // ICAP_BITDEPTH of the BW mode
        {"0x111c", "query 13 get 1 current 1 set 0 fail:10 after 1"},       // ICAP_BITORDER: MSB first
        {"0x1120", "query 13 get 0 current 0 set 1 fail:10 after 0"},       // ICAP_PLANARCHUNKY: chunky
        {"0x1111", "query 13 get 4.13 current 4.13 set 8 fail:10 after 4.13"},
        {"0x1112", "query 13 get 20.00 current 20.00 set 8 fail:10 after 20.00"},
        {"0x110c", "query 31 get [0*,2] current 0 set 2 ok after 2"},       // ICAP_IMAGEFILEFORMAT: TIFF, BMP
    };
    for (const auto& [cap, line] : expected) EXPECT_EQ(caps.count(cap) ? caps.at(cap) : "(none)", line) << cap;
    // CAP_SUPPORTEDCAPS lists exactly the capabilities answered.
    const auto supported = Lines(run.output, "supported");
    ASSERT_EQ(supported.size(), 1u);
    for (const auto& [cap, line] : expected) {
        std::ostringstream hex;
        hex << std::hex << std::stoul(cap, nullptr, 16);
        const std::string list = "," + supported.begin()->second.substr(1);  // ",0x1,0x1005,...}"
        const bool listed = list.find(",0x" + hex.str() + ",") != std::string::npos ||
                            list.find(",0x" + hex.str() + "}") != std::string::npos;
        EXPECT_TRUE(listed) << cap;
    }
    EXPECT_NE(run.output.find("layout set fail:10"), std::string::npos) << "a frame the scan cannot take is refused";

    // The scan: 300 dpi, one bit per pixel, the whole 4.13-inch strip by
    // 2 inches, by the memory transfer the application chose.
    EXPECT_NE(run.output.find("imageinfo 1239 600 1 300"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("memory image 1239 600 93000"), std::string::npos) << run.output;
}

}  // namespace
