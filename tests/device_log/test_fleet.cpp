// The fleet over real plug-ins' captures: devices counted once, the
// populations the evidence defines grouped as one, one device's own damage
// folded, and nothing counted OK that the logs do not prove.
#include <gtest/gtest.h>
#include <zub_cal_host/device_log/fleet.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>

#include <algorithm>

#include "hal_captures.h"

namespace {

using namespace zubcal;
using namespace zubcal::test;

std::vector<DeviceDecode> decodes_of(const HalCapture &capture, size_t cut = 0) {
    std::vector<DeviceDecode> decodes;
    DeviceLogReader reader("log", [&](DeviceDecode &&d) { decodes.push_back(std::move(d)); });
    reader.feed(render_capture(capture, capture_forms().front(), 0, capture.lines.size() - cut));
    reader.finish();
    return decodes;
}

// One camera open; `cut`: the capture stops that many lines short.
std::vector<DeviceDecode> one_open(std::vector<uint8_t> image, bool report = true, size_t cut = 0) {
    return decodes_of(
        drive_hal("device", {{PluginKind::Dw9763S5k3l6,
                              std::move(image),
                              {Decoder::Mnf, Decoder::Wb, Decoder::Af, Decoder::Lsc, Decoder::Pdaf},
                              report}}),
        cut);
}

std::vector<uint8_t> with(const std::function<void(DwImageBuilder &)> &edit) {
    DwImageBuilder b = DwImageBuilder::example();
    edit(b);
    return b.image();
}

TEST(Fleet, CountsDevicesOnceAndGroupsByPopulation) {
    FleetTally fleet;
    const auto good = one_open(DwImageBuilder::example().image());
    // One phone's report three times over.
    for (const char *copy : {"a.txt", "a-again.txt", "a-third.txt"})
        fleet.add_device(copy, "SERIAL-A", good);
    // Erased modules: every block fails, one population.
    const auto erased = one_open(std::vector<uint8_t>(5351, 0xff));
    for (const char *name : {"e1.txt", "e2.txt", "e3.txt"}) fleet.add_device(name, name, erased);
    // A station that never wrote the lens-shading reference, on modules
    // whose data differ.
    for (int k = 0; k < 3; ++k) {
        fleet.add_device("r" + std::to_string(k) + ".txt", "R" + std::to_string(k),
                         one_open(with([&](auto &b) {
                             b.setAfInfinity(100 + k).seal();
                             const uint32_t at = dw_block_info(DwBlockId::Lsc).reference;
                             b.bytes()[at] = b.bytes()[at + 1] = 0xff;
                             b.bytes()[dw_block_info(DwBlockId::Lsc).first + 7] ^= k;
                         })));
    }
    // Damage of each device's own.
    for (int k = 1; k <= 3; ++k) {
        fleet.add_device("d" + std::to_string(k) + ".txt", "D" + std::to_string(k),
                         one_open(with([&](auto &b) {
                             b.bytes()[dw_block_info(DwBlockId::PdafGain).first + k] ^= 0x40;
                         })));
    }
    // A decode the capture does not finish, and an unreadable report.
    fleet.add_device("u.txt", "U", one_open(DwImageBuilder::example().image(), false, 3));
    fleet.add_unreadable("broken.zip", "cannot read: not a readable zip archive");
    fleet.add_not_a_log("photo.png", "not a log: a PNG image");

    const FleetSummary &s = fleet.summary();
    EXPECT_EQ(s.devices.size(), 11u);
    EXPECT_EQ(s.allOk, 1u);
    EXPECT_EQ(s.unproven, 1u);
    EXPECT_EQ(s.unreadable.size(), 1u);
    EXPECT_EQ(s.notLogs.size(), 1u);
    const auto group = [&](const std::string &evidence) {
        return std::find_if(s.groups.begin(), s.groups.end(),
                            [&](const FleetGroup &g) { return g.evidence == evidence; });
    };
    const auto erasedGroup = group("module reads as erased (0xFF)");
    ASSERT_NE(erasedGroup, s.groups.end());
    EXPECT_EQ(erasedGroup->devices.size(), 3u);
    EXPECT_EQ(erasedGroup->word, "mnfStatus, wbStatus, afStatus, lsStatus, pdafStatus");
    EXPECT_EQ(std::count_if(s.groups.begin(), s.groups.end(),
                            [](const FleetGroup &g) {
                                return g.evidence.find("erased") != std::string::npos;
                            }),
              1);
    const auto unwritten = group("lsc reference never written (0xffff)");
    ASSERT_NE(unwritten, s.groups.end());
    EXPECT_EQ(unwritten->devices.size(), 3u);

    const std::string text = fleet_text(s);
    EXPECT_NE(text.find("11 devices: 1 all OK, 9 with a failed block, 1 not proven OK"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("a.txt and a-again.txt a-third.txt: one device"), std::string::npos);
    EXPECT_NE(text.find("3 devices: damage of its own"), std::string::npos) << text;
    EXPECT_NE(text.find("not counted: broken.zip"), std::string::npos);
    // Only one shared computed CRC would say "one programming batch".
    EXPECT_EQ(text.find("one programming batch"), std::string::npos) << text;
}

// A bug report taken long after boot holds only the factory line: the
// device is judged by it.
TEST(Fleet, AFactoryLineAloneJudgesItsDevice) {
    const auto behaviours = hal_behaviours();
    const auto alone = std::find_if(behaviours.begin(), behaviours.end(), [](const HalCapture &c) {
        return c.name == "factory line alone";
    });
    ASSERT_NE(alone, behaviours.end());
    FleetTally fleet;
    fleet.add_device("late.txt", "L", decodes_of(*alone));
    const FleetSummary &s = fleet.summary();
    EXPECT_EQ(s.allOk, 0u);
    ASSERT_EQ(s.groups.size(), 1u);
    EXPECT_EQ(s.groups[0].word, "lsStatus");
    EXPECT_NE(s.groups[0].evidence.find("factory report alone"), std::string::npos);
}

// Populations are what the devices share: a wrong read size by the size
// its plug-in needs, a module that reads as zero as one group whatever its
// blocks failed. A device's reports: each decode counted once, and reports
// that disagree said so.
TEST(Fleet, PopulationsAndReportsOfOneDevice) {
    const std::vector<Decoder> otpOrder = {Decoder::Mnf, Decoder::Wb, Decoder::Lsc};
    auto otp_open = [&](std::vector<uint8_t> image) {
        return decodes_of(
            drive_hal("device", {{PluginKind::S5k4h7Otp, std::move(image), otpOrder, true}}));
    };
    FleetTally fleet;
    fleet.add_device("otp8k.txt", "O8", otp_open(std::vector<uint8_t>(8192, 0xff)));
    fleet.add_device("dw8k.txt", "D8", one_open(std::vector<uint8_t>(8192, 0xff)));
    fleet.add_device("dwzero.txt", "DZ", one_open(std::vector<uint8_t>(5351, 0)));
    fleet.add_device("otpzero.txt", "OZ", otp_open(std::vector<uint8_t>(6027, 0)));
    const auto bad =
        one_open(with([](auto &b) { b.bytes()[dw_block_info(DwBlockId::Lsc).reference] ^= 0x5a; }));
    fleet.add_device("p.txt", "P", bad);
    fleet.add_device("p-copy.txt", "P", bad);
    fleet.add_device("p-later.txt", "P", one_open(DwImageBuilder::example().image()));
    const FleetSummary &s = fleet.summary();

    std::vector<std::string> sizes, zero;
    for (const FleetGroup &g : s.groups) {
        if (g.evidence.starts_with("read 8192 bytes")) sizes.push_back(g.evidence + ": " + g.text);
        if (g.evidence.find("zero") != std::string::npos) zero.push_back(g.evidence);
    }
    ASSERT_EQ(sizes.size(), 2u);
    for (const std::string &group : sizes) {
        const bool otp = group.find("where 6027 are needed") != std::string::npos;
        EXPECT_NE(group.find(otp ? "needs 6027" : "needs 5351"), std::string::npos) << group;
    }
    EXPECT_EQ(zero, std::vector<std::string>{"module reads as zero"});

    const auto p = std::find_if(s.devices.begin(), s.devices.end(),
                                [](const FleetDevice &d) { return d.deviceSerial == "P"; });
    ASSERT_NE(p, s.devices.end());
    EXPECT_EQ(p->decodes, 2u);  // the copy adds nothing, the later report its decode
    const std::string text = fleet_text(s);
    EXPECT_NE(
        text.find("its reports disagree: p.txt FAILED, p-copy.txt FAILED, p-later.txt all OK"),
        std::string::npos)
        << text;
}

}  // namespace
