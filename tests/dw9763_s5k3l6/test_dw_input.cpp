// The course every decoder of the EEPROM plug-in shares: the record cleared
// first, the size test with its two lines, null arguments, and a CRC failure
// that touches its own block and status word alone.
#include <gtest/gtest.h>

#include "dw_test_support.h"

namespace zubcal::test::dw {
namespace {

using Course = DwPlugin;

// Each decoder's own error line when its block (or the first of its blocks)
// fails the CRC test.
std::string crc_message(const std::string &function) {
    // Manufacturing, auto focus and white balance share the last text. For PDAF this is the gain
    // block's message; the DCC message is added in the mismatch test itself.
    if (function == kLsc) return "LSC DATA CRC INVALID!!!";
    if (function == kPdaf) return "Invalid LRC CRC";
    return "Invalid CRC";
}

// Gives the block a decoder tests first. PDAF reads two blocks and falls through to the gain
// block, so a caller that cares about the DCC block has to add that case.
DwBlockId block_of(const std::string &function) {
    if (function == kMnf) return DwBlockId::Mnf;
    if (function == kAfc) return DwBlockId::Af;
    if (function == kWb) return DwBlockId::Wb;
    if (function == kLsc) return DwBlockId::Lsc;
    return DwBlockId::PdafGain;
}

// The image comes by value, so the caller's copy keeps its size. A shorter size cuts the tail off,
// and a longer one appends 0x5C.
std::vector<uint8_t> resized(std::vector<uint8_t> image, size_t size) {
    image.resize(size, 0x5C);
    return image;
}

TEST_F(Course, WrongSizeGivesTwoLinesUnknownFailureZeroRecordAndNoFile) {
    const std::vector<uint8_t> good = good_image();
    // An empty image, one byte short of 5351 and one byte over it.
    for (const uint32_t size : {0u, 5350u, 5352u}) {
        for (const auto &slot : slots()) {
            SCOPED_TRACE(std::string(slot.function) + " size " + std::to_string(size));
            // A good run of every decoder first gives the status words a known state, so a word
            // that changes later was changed by the refused call.
            runAll(good);
            const CalStatus before = status();
            const SlotRun r = run(slot, resized(good, size));
            EXPECT_EQ(simplify(r.lines), size_lines(size, slot.function));
            EXPECT_TRUE(r.recordIsZero());
            // Only this decoder's word may differ from the snapshot; comparing the whole status
            // record catches a write to any other word.
            CalStatus expected = before;
            expected.*slot.word = UNKNOWN_FAILURE;
            EXPECT_TRUE(same_record(status(), expected));
        }
    }
    // The good images above wrote the serial-number file; none of the
    // refused ones may have written anything since.
    std::filesystem::remove(sandbox.dumpFile(kSerialFile));
    // The file is removed first, so anything found afterwards can only come from these refused
    // calls.
    for (const auto &slot : slots()) {
        run(slot, resized(good, 5350));
    }
    EXPECT_TRUE(sandbox.dumpFiles().empty());
}

TEST_F(Course, NullImageOrRecordIsRefusedWithoutACrash) {
    const std::vector<uint8_t> good = good_image();
    for (const auto &slot : slots()) {
        SCOPED_TRACE(slot.function);
        runAll(good);
        // The 0xA5 fill makes the clear visible: zeros after the call must have been written by
        // the decoder, even though it had no image to read.
        std::vector<uint8_t> record(slot.recordSize, 0xA5);
        // The size passed is the right one, 5351, so the refusal comes from the null pointer and
        // not from the size test.
        auto lines = capture_log([&] { slot.call(apis, nullptr, 5351, record.data()); });
        EXPECT_EQ(simplify(lines), std::vector<Line>{error(
                                       slot.function, "Invalid argument: null image or record")});
        EXPECT_EQ(record, std::vector<uint8_t>(slot.recordSize, 0));
        EXPECT_EQ(status().*slot.word, UNKNOWN_FAILURE);

        // The first half left UNKNOWN_FAILURE in the status word. Without a new good run the last
        // check of this loop would pass even if the second call set nothing.
        runAll(good);
        GuardedImage image(good);
        lines = capture_log([&] { slot.call(apis, image.data(), image.size(), nullptr); });
        EXPECT_EQ(simplify(lines), std::vector<Line>{error(
                                       slot.function, "Invalid argument: null image or record")});
        EXPECT_EQ(status().*slot.word, UNKNOWN_FAILURE);
    }
    std::filesystem::remove(sandbox.dumpFile(kSerialFile));
    // The null image is tried once more with the file gone, because the good runs above write it.
    // The log lines were checked already and are dropped here.
    for (const auto &slot : slots()) {
        std::vector<uint8_t> record(slot.recordSize);
        LogSilencer quiet;
        slot.call(apis, nullptr, 5351, record.data());
    }
    EXPECT_TRUE(sandbox.dumpFiles().empty());
}

// One broken byte per case: in the block, or in either byte of its reference.
struct Break {
    const char *what;
    DwBlockId block;
    int at;  // >= 0: block byte; -1, -2: reference high, low byte
};

TEST_F(Course, CrcMismatchFailsItsOwnBlockOnly) {
    // Bytes at the end of a block check that the CRC covers its full length: the four shading
    // tables take 4 * 221 * 2 = 1768 bytes, so byte 1767 is the last. Bytes that are not decoded
    // must still break the CRC.
    const std::vector<Break> breaks = {
        {"mnf byte 1 (not decoded)", DwBlockId::Mnf, 1},
        {"mnf reference high", DwBlockId::Mnf, -1},
        {"af byte 23 (not decoded)", DwBlockId::Af, 23},
        {"af reference low", DwBlockId::Af, -2},
        {"wb byte 0", DwBlockId::Wb, 0},
        {"wb reference high", DwBlockId::Wb, -1},
        {"lsc byte 1767", DwBlockId::Lsc, 1767},
        {"lsc reference low", DwBlockId::Lsc, -2},
        {"pdaf gain byte 892", DwBlockId::PdafGain, 892},
        {"pdaf gain reference high", DwBlockId::PdafGain, -1},
        {"pdaf dcc byte 101", DwBlockId::PdafDcc, 101},
        {"pdaf dcc reference low", DwBlockId::PdafDcc, -2},
    };
    const std::vector<uint8_t> good = good_image();
    for (const auto &b : breaks) {
        SCOPED_TRACE(b.what);
        const DwBlockInfo &block = dw_block_info(b.block);
        std::vector<uint8_t> broken = good;
        // Negative values count from the reference: -1 gives reference + 0, the high byte, and -2
        // gives reference + 1, the low byte.
        const size_t at = b.at >= 0 ? block.first + b.at : block.reference - 1 - b.at;
        // Flips a single bit and does not seal again. A CRC detects every single-bit change, so
        // the mismatch is certain whichever byte was chosen.
        broken[at] ^= 0x10;

        for (const auto &slot : slots()) {
            runAll(good);
            const CalStatus before = status();
            const SlotRun r = run(slot, broken);
            CalStatus expected = before;
            // block_of() names the gain block alone for PDAF, so a broken DCC block needs the
            // second condition to count as PDAF's own.
            const bool owner =
                block_of(slot.function) == b.block ||
                (slot.function == std::string(kPdaf) && b.block == DwBlockId::PdafDcc);
            if (!owner) {
                // A decoder whose blocks are intact succeeds again, which leaves the status
                // exactly as the good run set it.
                EXPECT_TRUE(same_record(status(), expected)) << slot.function;
                continue;
            }
            SCOPED_TRACE(slot.function);
            std::vector<Line> lines;
            // The serial number is dumped before the CRC test, so these lines come first even
            // though the decode fails.
            if (slot.function == std::string(kMnf)) {
                lines = dump_lines(kSerialFile);
            }
            lines.push_back(crc_line(broken, block_of(slot.function)));
            // The gain block is tested before the DCC block. With only the DCC block broken, the
            // gain CRC line is still logged, then the DCC line, then the error.
            if (b.block == DwBlockId::PdafDcc) {
                lines.push_back(crc_line(broken, DwBlockId::PdafDcc));
                lines.push_back(error(kPdaf, "Invalid DCC CRC"));
            } else {
                lines.push_back(error(slot.function, crc_message(slot.function)));
            }
            EXPECT_EQ(simplify(r.lines), lines);
            EXPECT_TRUE(r.recordIsZero());
            expected.*slot.word = CRC_FAILURE;
            EXPECT_TRUE(same_record(status(), expected));
        }
    }
}

TEST_F(Course, BrokenGainAndDccBlocksRunTheCrcCheckOnce) {
    DwImageBuilder b = good_builder();
    // One byte in the gain block and one in the DCC block change after sealing. The first failure
    // ends the decode, so no CRC line for the DCC block may appear.
    b.bytes()[4400] ^= 1;
    b.bytes()[5300] ^= 1;
    const SlotRun r = run(slot_named(kPdaf), b.image());
    EXPECT_EQ(simplify(r.lines), (std::vector<Line>{crc_line(b.image(), DwBlockId::PdafGain),
                                                    error(kPdaf, "Invalid LRC CRC")}));
    EXPECT_TRUE(r.recordIsZero());
}

TEST_F(Course, AllFiveSucceedOnAGoodImageAndTheReportSaysSo) {
    const std::vector<uint8_t> good = good_image();
    for (const auto &slot : slots()) {
        SCOPED_TRACE(slot.function);
        const SlotRun r = run(slot, good);
        EXPECT_EQ(status().*slot.word, OK);
        // A second call gives the same record.
        const SlotRun again = run(slot, good);
        // Equal records and equal lines show that a decode does not depend on what an earlier call
        // left behind.
        EXPECT_EQ(r.record, again.record);
        EXPECT_EQ(simplify(r.lines), simplify(again.lines));
    }
    CalStatus report;
    const auto lines = capture_log([&] { apis.get_cal_status(&report); });
    EXPECT_EQ(simplify(lines),
              std::vector<Line>{
                  info("zub_dw9763_s5k3l6_get_cal_status",
                       "[FACTORY] [ZUB_CALIBRATION] mnfStatus: OK; wbStatus: OK; afStatus: OK; "
                       "lsStatus: OK; pdafStatus: OK; dualStatus:NOT_AVAILABLE; "
                       "oisStatus:NOT_AVAILABLE; stereoCalStatus:NOT_AVAILABLE")});
    // The five decoders fill the first five words; the last three stay NOT_AVAILABLE even when
    // everything decoded well.
    const CalStatus expected = {OK, OK, OK, OK, OK, NOT_AVAILABLE, NOT_AVAILABLE, NOT_AVAILABLE};
    EXPECT_TRUE(same_record(report, expected));
}

TEST_F(Course, UnreadBytesChangeNothing) {
    const std::vector<uint8_t> good = good_image();
    std::vector<uint8_t> other = good;
    for (uint32_t i = 0; i < kDwUnreadLength; ++i) {
        // The cast wraps the pattern modulo 256: i = 0 gives 11, i = 7 gives 270 - 256 = 14. The
        // image is not sealed again, so the equal CRC lines below also show that no checked block
        // covers these bytes.
        other[kDwUnreadFirst + i] = static_cast<uint8_t>(i * 37 + 11);
    }
    for (const auto &slot : slots()) {
        SCOPED_TRACE(slot.function);
        const SlotRun a = run(slot, good);
        const CalStatus statusA = status();
        const SlotRun b = run(slot, other);
        EXPECT_EQ(a.record, b.record);
        EXPECT_EQ(simplify(a.lines), simplify(b.lines));
        EXPECT_TRUE(same_record(status(), statusA));
    }
}

}  // namespace
}  // namespace zubcal::test::dw
