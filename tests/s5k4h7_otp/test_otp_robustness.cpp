// Whatever the decoders are given: no read outside the image (a guard page
// faults at once), null pointers refused, and the status words this plug-in
// has no decoder for never leave NOT_AVAILABLE.
#include <random>

#include "otp_harness.h"

namespace otp_test {
namespace {

// Only Example has a known outcome in the bounds test, so only that content has its status words
// tested for OK.
enum class Content { Example, Zero, Ones, Random };

std::vector<uint8_t> content(Content what, size_t size) {
    std::vector<uint8_t> image;
    switch (what) {
        case Content::Example:
            image = OtpImageBuilder::example().image();
            break;
        case Content::Zero:
            image.assign(kOtpImageBytes, 0x00);
            break;
        case Content::Ones:
            image.assign(kOtpImageBytes, 0xFF);
            break;
        case Content::Random: {
            std::mt19937 rng(4711);
            image.resize(kOtpImageBytes);
            for (auto &byte : image) byte = static_cast<uint8_t>(rng());
            break;
        }
    }
    image.resize(size, 0x40);
    return image;
}

const char *content_name(Content what) {
    switch (what) {
        case Content::Example:
            return "Example";
        case Content::Zero:
            return "Zero";
        case Content::Ones:
            return "Ones";
        case Content::Random:
            return "Random";
    }
    return "";
}

// Takes the status after the decoders have run, so a decoder that wrote into a neighbouring word
// shows up here, for accepted and refused calls alike.
void expect_only_decoder_words_written(const CalStatus &s) {
    EXPECT_EQ(s.afStatus, NOT_AVAILABLE);
    EXPECT_EQ(s.pdafStatus, NOT_AVAILABLE);
    EXPECT_EQ(s.dualStatus, NOT_AVAILABLE);
    EXPECT_EQ(s.oisStatus, NOT_AVAILABLE);
    EXPECT_EQ(s.stereoCalStatus, NOT_AVAILABLE);
}

class OtpBounds : public ::testing::TestWithParam<std::tuple<uint32_t, Guard, Content>> {};

// Each decoder twice, so both the searching and the cached course run
// against the guard.
TEST_P(OtpBounds, DecodersStayInsideTheImage) {
    const auto [size, guard, kind] = GetParam();
    const std::vector<uint8_t> image = content(kind, size);
    OtpPlugin p;
    // Debug mode adds the image dump to p.mnf where a page is valid, so that read of the whole
    // image meets the guard too.
    p.setDebug("1");
    MnfData mnf{};
    WBData wb{};
    LSCData lsc{};
    // In the first round p.mnf settles the information page, so p.wb already works from the cached
    // choice, while p.lsc searches for its own. At a wrong size both rounds return before a
    // search.
    for (int call = 0; call < 2; ++call) {
        p.mnf(image, &mnf, guard);
        p.wb(image, &wb, guard);
        p.lsc(image, &lsc, guard);
    }
    const CalStatus s = p.status();
    // At the right size the filled and random contents have no expected status: for them the test
    // is that the calls return without a fault and leave the other words alone.
    if (size != kOtpImageBytes) {
        EXPECT_EQ(s.mnfStatus, UNKNOWN_FAILURE);
        EXPECT_EQ(s.wbStatus, UNKNOWN_FAILURE);
        EXPECT_EQ(s.lsStatus, UNKNOWN_FAILURE);
    } else if (kind == Content::Example) {
        EXPECT_EQ(s.mnfStatus, OK);
        EXPECT_EQ(s.wbStatus, OK);
        EXPECT_EQ(s.lsStatus, OK);
    }
    expect_only_decoder_words_written(s);
}

INSTANTIATE_TEST_SUITE_P(SizesGuardsContents, OtpBounds,
                         ::testing::Combine(::testing::Values(0u, 6026u, 6027u, 6028u),
                                            ::testing::Values(Guard::After, Guard::Before),
                                            ::testing::Values(Content::Example, Content::Zero,
                                                              Content::Ones, Content::Random)),
                         [](const auto &info) {
                             return "Size" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Guard::After ? "GuardAfter"
                                                                             : "GuardBefore") +
                                    content_name(std::get<2>(info.param));
                         });

struct NullCase {
    const char *name;
    bool nullImage, nullRecord;
};

const NullCase kNullCases[] = {
    {"NullImage", true, false},
    {"NullRecord", false, true},
    {"Both", true, true},
};

class OtpNullArguments : public ::testing::TestWithParam<NullCase> {};

// Refused with an error under the decoder's name, before the search: the
// next good call still searches.
TEST_P(OtpNullArguments, RefusedWithoutTouchingTheChoice) {
    const NullCase &c = GetParam();
    const std::vector<uint8_t> good = OtpImageBuilder::example().image();
    // The size passed below stays kOtpImageBytes, so the pointers are the one thing wrong with
    // each call.
    const uint8_t *image = c.nullImage ? nullptr : good.data();
    OtpPlugin p;
    const EEPROMLibraryAPIs &t = p.apis();
    MnfData mnf = filled<MnfData>(0x5A);
    WBData wb = filled<WBData>(0x5A);
    LSCData lsc = filled<LSCData>(0x5A);
    const auto lines = summary(zubcal::capture_log([&] {
        t.format_mnf_data(image, kOtpImageBytes, c.nullRecord ? nullptr : &mnf);
        t.format_wbdata(image, kOtpImageBytes, c.nullRecord ? nullptr : &wb);
        t.format_lsc(image, kOtpImageBytes, c.nullRecord ? nullptr : &lsc);
    }));
    const std::string message = "Invalid argument: null image or record";
    // One capture spans the three calls, so this comparison also fixes their order and rules out a
    // second message from a decoder.
    EXPECT_EQ(lines, (std::vector<std::string>{line('E', "s5k4h7_otp_format_mnf_data", message),
                                               line('E', "s5k4h7_otp_format_wbdata", message),
                                               line('E', "s5k4h7_otp_format_lsc", message)}));
    const CalStatus s = p.status();
    EXPECT_EQ(s.mnfStatus, UNKNOWN_FAILURE);
    EXPECT_EQ(s.wbStatus, UNKNOWN_FAILURE);
    EXPECT_EQ(s.lsStatus, UNKNOWN_FAILURE);
    expect_only_decoder_words_written(s);
    // These two matter when just the image is null: the records were passed, yet each 0x5A byte
    // must survive. A null-record case never hands them over.
    EXPECT_EQ(bytes_of(mnf), bytes_of(filled<MnfData>(0x5A)));
    EXPECT_EQ(bytes_of(lsc), bytes_of(filled<LSCData>(0x5A)));
    if (!c.nullRecord) {
        // A record the host did pass is still told that it holds nothing valid.
        WBData expected = filled<WBData>(0x5A);
        expected.dataValid = 0;
        EXPECT_EQ(bytes_of(wb), bytes_of(expected));
    }

    // A refused call that had cached a choice would make these answer without a CRC line. Both are
    // needed, since information and lens-shading pages are chosen separately.
    EXPECT_EQ(p.mnf(good, &mnf).front(), info_search_line(good, 0));
    EXPECT_EQ(p.lsc(good, &lsc).front(), lsc_search_line(good, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, OtpNullArguments, ::testing::ValuesIn(kNullCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace otp_test
