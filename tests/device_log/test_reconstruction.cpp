// The reconstruction against what the plug-ins actually did: every failure
// path built with the image builders, decoded through the loaded plug-in
// with its log lines captured, the lines rendered in every capture form and
// mixed with other tags, another thread's run and a cut line, then read back.
#include <gtest/gtest.h>
#include <zub_cal_host/device_log/decode_render.h>
#include <zub_cal_host/device_log/device_decode.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/decode.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "log_render.h"

namespace {

using namespace zubcal;

// One row of the failure table. The image is a function, not bytes, so each test builds its own
// when it runs, and building the table costs next to nothing. The name becomes part of the test's
// name, so it must be unique and hold just letters, digits and underscores.
struct Case {
    std::string name;
    PluginKind kind;
    // Called once per test; the bytes it returns go to the plug-in and are later the yardstick for
    // the CRCs read back from the log.
    std::function<std::vector<uint8_t>()> image;
    std::string why;  // a phrase an explanation must hold; empty: none needed
    // Passed to the case's own run alone; the good run mixed in beside it is decoded without it.
    // The cases that set it expect an explanation that mentions "adb pull".
    bool debug = false;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages; without it a
// Case would be shown as a dump of its raw bytes.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Starts from a fresh example image on each call, so no edit leaks into another case. Whether to
// call seal() is left to the edit: those that break a reference or wipe a block leave it out, so
// that the damage stays in the bytes.
std::vector<uint8_t> dw(const std::function<void(DwImageBuilder &)> &edit) {
    DwImageBuilder b = DwImageBuilder::example();
    edit(b);
    return b.image();
}

std::vector<uint8_t> otp(const std::function<void(OtpImageBuilder &)> &edit) {
    OtpImageBuilder b = OtpImageBuilder::example();
    edit(b);
    return b.image();
}

// Flips bits in one stored reference byte and leaves the block's data alone. An XOR with a
// non-zero value changes the byte whatever it held (0x10 becomes 0x4a), but a second call on the
// same block would put it back.
void break_reference(DwImageBuilder &b, DwBlockId id) {
    b.bytes()[dw_block_info(id).reference] ^= 0x5a;
}

// Built on first use and kept for the whole run. The suite instantiation below asks for it while
// tests are being registered, and a function-local static is sure to be ready by then whatever the
// order of initialisation.
const std::vector<Case> &cases() {
    static const std::vector<Case> all = {
        {"dw_good_debug", PluginKind::Dw9763S5k3l6, [] { return dw([](auto &) {}); }, "adb pull",
         true},
        {"dw_mnf_crc", PluginKind::Dw9763S5k3l6,
         [] { return dw([](auto &b) { break_reference(b, DwBlockId::Mnf); }); }, "fails its CRC"},
        {"dw_af_reversed", PluginKind::Dw9763S5k3l6,
         [] { return dw([](auto &b) { b.setAfInfinity(403).setAfMacro(102).seal(); }); },
         "stored swapped"},
        {"dw_af_equal", PluginKind::Dw9763S5k3l6,
         [] { return dw([](auto &b) { b.setAfInfinity(300).setAfMacro(300).seal(); }); }, "equal"},
        {"dw_wb_little_endian", PluginKind::Dw9763S5k3l6,
         [] {
             return dw([](auto &b) {
                 // Swaps the two bytes of the stored reference, so 0x12 0x34 turns into 0x34 0x12,
                 // and leaves the block's data alone. The case rests on the example's two bytes
                 // being different: with equal ones the swap would change nothing and the decode
                 // would pass.
                 const uint32_t at = dw_block_info(DwBlockId::Wb).reference;
                 std::swap(b.bytes()[at], b.bytes()[at + 1]);
             });
         },
         "little-endian"},
        {"dw_wb_off_limits", PluginKind::Dw9763S5k3l6,
         [] { return dw([](auto &b) {
                  // The ratios are fixed point with 0x4000 as one: 0x3000 / 0x4000 = 0.75, which
                  // is 0.2 over the 0.55 bound named in the expected phrase. The bytes are sealed
                  // afterwards, so the failure comes from the limits and not from a CRC.
                  b.setWbUnit({0x3000, 0x2666, 0x4010}).seal();
              }); },
         "unit R/G 0.75 lies above its upper bound 0.55 by 0.2"},
        {"dw_wb_golden_zero", PluginKind::Dw9763S5k3l6,
         [] { return dw([](auto &b) {
                  // Just the third golden ratio is zero; the first two are a plausible 0.5 and
                  // 0.625. One zero is enough to bring the explanation.
                  b.setWbGolden({0x2000, 0x2800, 0}).seal();
              }); },
         "golden ratio is zero"},
        {"dw_lsc_erased", PluginKind::Dw9763S5k3l6,
         [] {
             return dw([](auto &b) {
                 const DwBlockInfo &lsc = dw_block_info(DwBlockId::Lsc);
                 // The fill runs two bytes past the block's length, unlike the zeroed AF case
                 // below, which stops at the block's end.
                 std::fill_n(b.bytes().begin() + lsc.first, lsc.length + 2, 0xff);
             });
         },
         "erased (0xFF)"},
        {"dw_af_zero", PluginKind::Dw9763S5k3l6,
         [] {
             return dw([](auto &b) {
                 const DwBlockInfo &af = dw_block_info(DwBlockId::Af);
                 // Zeroes the block but nothing after it, and does not seal. Compare the all-zero
                 // image further down, where the references are zero as well and the CRCs pass.
                 std::fill_n(b.bytes().begin() + af.first, af.length, 0);
             });
         },
         "the block reads as zero"},
        {"dw_pdaf_gain_crc", PluginKind::Dw9763S5k3l6,
         [] { return dw([](auto &b) { break_reference(b, DwBlockId::PdafGain); }); },
         "PDAF gain-map block fails"},
        {"dw_pdaf_dcc_crc", PluginKind::Dw9763S5k3l6,
         [] { return dw([](auto &b) { break_reference(b, DwBlockId::PdafDcc); }); },
         "PDAF DCC block fails"},
        {"dw_pdaf_sizes", PluginKind::Dw9763S5k3l6,
         [] { return dw([](auto &b) { b.setGainMapSize(40, 40).seal(); }); }, "do not fit"},
        {"dw_chip_size", PluginKind::Dw9763S5k3l6, [] { return std::vector<uint8_t>(8192, 0xff); },
         "the HAL read 8192 bytes; this plug-in needs 5351"},
        {"otp_good_debug", PluginKind::S5k4h7Otp, [] { return otp([](auto &) {}); }, "adb pull",
         true},
        {"otp_second_page", PluginKind::S5k4h7Otp,
         [] {
             return otp([](auto &b) {
                 // Page 0 is copied over page 1 while its flag is still valid, and only then is
                 // page 0's flag cleared. The other way round both pages would be unflagged. The
                 // search must now settle on page 1, and since the decode has nothing to explain,
                 // the expected phrase is empty.
                 const std::vector<uint8_t> page0(b.bytes().begin(), b.bytes().begin() + 238);
                 std::copy(page0.begin(), page0.end(), b.bytes().begin() + 238);
                 b.setInfoFlag(0, 0x00).seal();
             });
         },
         ""},
        {"otp_pages_unflagged", PluginKind::S5k4h7Otp,
         [] { return otp([](auto &b) { b.setInfoFlag(0, 0x00).seal(); }); },
         "none is flagged valid"},
        {"otp_pages_erased", PluginKind::S5k4h7Otp,
         [] { return otp([](auto &b) { std::fill_n(b.bytes().begin(), 3 * 238, 0xff); }); },
         "erased (0xFF)"},
        {"otp_wb_crc", PluginKind::S5k4h7Otp,
         [] { return otp([](auto &b) { b.bytes()[113] ^= 0x01; }); }, "white-balance block fails"},
        {"otp_wb_off_limits", PluginKind::S5k4h7Otp,
         [] { return otp([](auto &b) {
                  // R/G drops to 0x0100 / 0x4000 = 0.015625, while B/G at 0x2666 is about 0.6
                  // against a golden 0.625. Two ratios differ from golden, so the explanation
                  // cannot pin the failure on one of them; the next case keeps a single ratio off.
                  b.setWbUnit(0, {0x0100, 0x2666, 0x4010}).seal();
              }); },
         "the log does not tell which ratio failed"},
        {"otp_wb_bg_off_limits", PluginKind::S5k4h7Otp,
         [] { return otp([](auto &b) {
                  // Here R/G stays at 0.5 and B/G alone is moved: 0x0100 / 0x4000 = 0.015625, and
                  // 0.625 - 0.015625 = 0.609375, the distance in the expected phrase.
                  b.setWbUnit(0, {0x2000, 0x0100, 0x4010}).seal();
              }); },
         "unit B/G 0.015625 lies 0.609375 below golden 0.625, the only ratio off golden"},
        {"dw_lsc_reference_unwritten", PluginKind::Dw9763S5k3l6,
         [] {
             return dw([](auto &b) {
                 const uint32_t at = dw_block_info(DwBlockId::Lsc).reference;
                 // Both reference bytes are set and the block itself is left as written, which
                 // sets this case apart from the erased block above: the text must speak of the
                 // reference, not of the data.
                 b.bytes()[at] = b.bytes()[at + 1] = 0xff;
             });
         },
         "the reference was never written (it reads 0xffff)"},
        {"dw_all_zero", PluginKind::Dw9763S5k3l6, [] { return std::vector<uint8_t>(5351, 0); },
         "reads as all zero and passes only because the CRC of zeros is zero"},
        {"otp_all_zero", PluginKind::S5k4h7Otp, [] { return std::vector<uint8_t>(6027, 0); },
         "every information page reads as zero"},
        {"otp_lsc_pages", PluginKind::S5k4h7Otp,
         [] { return otp([](auto &b) { b.setLscFlag(0, 0x00).seal(); }); }, "lens-shading page"},
        {"otp_short_read", PluginKind::S5k4h7Otp, [] { return std::vector<uint8_t>(4096, 0); },
         "24C32"},
    };
    return all;
}

// The positional fields are format, year, epoch, usec and uid. So {Threadtime, false, true, true}
// prints epoch times with microseconds and no uid, and {Long, false, false, true, 1047} prints
// microseconds and a uid.
const std::vector<LogStyle> &styles() {
    static const std::vector<LogStyle> all = {
        {LogFormat::Threadtime},
        {LogFormat::Threadtime, true, false, false, 1047},  // a bug report's -v uid -v year
        {LogFormat::Threadtime, false, true, true},         // -v epoch -v usec
        {LogFormat::Brief},
        {LogFormat::Brief, false, false, false, 1047},
        {LogFormat::Time, false, true},
        {LogFormat::Time, true},
        {LogFormat::Long},
        {LogFormat::Long, false, false, true, 1047},
        {LogFormat::HostLiblog},
    };
    return all;
}

std::string style_name(const LogStyle &s) {
    // Indexed by the enumerator's value, so this list must follow the order of LogFormat and grow
    // with it; a format past its end would read outside the array. The second style in the list
    // above comes out as "threadtime year uid".
    static const char *names[] = {"threadtime", "brief", "time", "long", "liblog"};
    return std::string(names[static_cast<int>(s.format)]) + (s.year ? " year" : "") +
           (s.usec ? " usec" : "") + (s.epoch ? " epoch" : "") + (s.uid >= 0 ? " uid" : "");
}

// Turns the lines the plug-in logged in this process into logcat records. The caller picks the pid
// and tid, which is how two decodes run one after the other here can pose as two processes.
std::vector<DeviceLogRecord> records_of(const DecodeResult &result, int pid, int tid) {
    std::vector<DeviceLogRecord> out;
    for (const LogLine &line : result.log) {
        DeviceLogRecord r;
        r.pid = pid;
        r.tid = tid;
        r.priority = line.priority;
        r.tag = line.tag;
        // The full text is taken, with the function name and line number in front, because that is
        // what the reader sees in a capture. Trailing newlines come off, however many there are,
        // so a message cannot leave blank lines behind its record.
        r.message = line.text;
        while (!r.message.empty() && r.message.back() == '\n') r.message.pop_back();
        out.push_back(r);
    }
    return out;
}

// Serves twice: it is decoded as the run beside the case, and its bytes are what that run's CRCs
// are checked against.
std::vector<uint8_t> good_image(PluginKind kind) { return kind_ops(kind).image.goodImage(); }

using CrcLine = std::tuple<uint32_t, uint32_t, uint32_t, bool>;  // reference, CRC, reverse, verdict

std::vector<CrcLine> logged_crcs(const DecodeResult &result) {
    std::vector<CrcLine> out;
    for (const LogLine &line : result.log) {
        // Every other line is passed over. Here the message without its function prefix is parsed,
        // unlike the full text that goes into the capture.
        if (line.function != "check_crc16") continue;
        unsigned reference = 0, computed = 0, reverse = 0;
        int matches = 0;
        // All four values must be read. A line in another wording fails here, and the zeros it
        // leaves still go into the list, so the number of entries stays that of the CRC lines.
        // "REF_CRC 0x6e16 CALC CRC 0x6e16 CALC Reverse CRC 0xfbc4 matches? 1" gives 0x6e16,
        // 0x6e16, 0xfbc4 and true.
        EXPECT_EQ(std::sscanf(line.message.c_str(),
                              "REF_CRC 0x%x CALC CRC 0x%x CALC Reverse CRC 0x%x matches? %d",
                              &reference, &computed, &reverse, &matches),
                  4)
            << line.text;
        out.emplace_back(reference, computed, reverse, matches == 1);
    }
    return out;
}

// In log order: a call's page search comes before its own CRC.
std::vector<CrcLine> rebuilt_crcs(const DeviceDecode &d) {
    std::vector<CrcLine> out;
    auto add = [&](const LoggedCrc &crc) {
        out.emplace_back(crc.reference, crc.computed, crc.reverse, crc.matches);
    };
    for (const DecoderCall &call : d.calls) {
        // A call without a page search adds its own CRCs alone. Adding these before the pages
        // would break the comparison with the logged list, which is made in order.
        if (call.pageSearch)
            std::for_each(call.pageSearch->pages.begin(), call.pageSearch->pages.end(), add);
        std::for_each(call.crcs.begin(), call.crcs.end(), add);
    }
    return out;
}

// The page the plug-in's search settles on: the first intact one flagged valid.
int first_valid_page(const std::vector<uint8_t> &image, Decoder decoder) {
    // Works from the image's bytes and never looks at the log, so it is an independent check on
    // the page the reader says was chosen. Any decoder but the lens-shading one is taken to search
    // the information pages.
    const OtpImageBuilder b{std::span<const uint8_t>(image)};
    const OtpCrcId id = decoder == Decoder::Lsc ? OtpCrcId::Lsc : OtpCrcId::Info;
    const OtpPageKind kind = decoder == Decoder::Lsc ? OtpPageKind::Lsc : OtpPageKind::Info;
    for (int k = 0; k < 3; ++k) {
        // Both conditions count: a flagged page with a bad CRC is skipped, and so is an intact
        // page without the flag. In the second-page case page 0 fails on its flag and the answer
        // is 1.
        if (b.blockCrc(id, k) == b.storedReference(id, k) &&
            b.bytes()[OtpImageBuilder::pageOffset(kind, k)] == kOtpValidFlag) {
            return k;
        }
    }
    // Stands for "no page", and is compared with a search that chose none through value_or(-1).
    return -1;
}

// Filled by position with three values of one type, so a swapped pair would compile; keep the
// order computed, reference, length.
struct BlockCrc {
    uint32_t computed, reference, length;
};

// What the image builder computes for the block a reconstructed CRC names.
std::optional<BlockCrc> dw_block_crc(const std::vector<uint8_t> &image, const LoggedCrc &crc,
                                     std::optional<int>) {
    // The block is found by the name the reader gave it. An unknown name yields nothing, which the
    // caller treats as a failure. The unnamed last parameter is there because this function shares
    // an array with the OTP one, and the signatures must be the same.
    const DwImageBuilder b{std::span<const uint8_t>(image)};
    for (const DwBlockInfo &block : kDwBlocks) {
        if (block.name == crc.block) {
            return BlockCrc{b.blockCrc(block.id), b.storedReference(block.id), block.length};
        }
    }
    return std::nullopt;
}

std::optional<BlockCrc> otp_block_crc(const std::vector<uint8_t> &image, const LoggedCrc &crc,
                                      std::optional<int> chosen) {
    const OtpImageBuilder b{std::span<const uint8_t>(image)};
    std::optional<OtpCrcId> id;
    int page = crc.page;
    if (crc.block == "info_page") id = OtpCrcId::Info;
    if (crc.block == "lsc_page") id = OtpCrcId::Lsc;
    // A white-balance CRC is checked against the page that the call's search chose, not against a
    // page number of its own. With page 1 chosen, block 1 of the image is the yardstick. With no
    // page chosen there is nothing to compare it with, and the result is empty.
    if (crc.block == "wb" && chosen) {
        id = OtpCrcId::Wb;
        page = *chosen;
    }
    // Must come before the casts below: a page of -1 would turn into a huge index.
    if (!id || page < 0) return std::nullopt;
    return BlockCrc{b.blockCrc(*id, static_cast<size_t>(page)),
                    b.storedReference(*id, static_cast<size_t>(page)), otp_crc_info(*id).length};
}

std::optional<BlockCrc> block_crc(const std::vector<uint8_t> &image, PluginKind kind,
                                  const LoggedCrc &crc, std::optional<int> chosen) {
    // Each kind's builder, in the kinds table's order.
    constexpr auto kBlockCrcs = std::to_array({dw_block_crc, otp_block_crc});
    // Catches a kind added without its function, but not two entries in the wrong order: the array
    // is indexed by the kind's value, so the order has to be kept by hand.
    static_assert(kBlockCrcs.size() == kPluginKindCount, "a kind's block CRCs");
    return kBlockCrcs[static_cast<size_t>(kind)](image, crc, chosen);
}

// The case's run on one thread, a good run of the same plug-in on another
// process, other tags between them and one cut line of ours.
std::string capture(const std::vector<DeviceLogRecord> &run,
                    const std::vector<DeviceLogRecord> &other, const LogStyle &style) {
    std::string out;
    // A fixed start, with a millisecond between records, makes the text the same on every run.
    double t = 1797554000.0;
    auto put = [&](const DeviceLogRecord &r) {
        out += render_log_record(r, t, style);
        t += 0.001;
    };
    // The message holds our tag's letters on purpose. A reader that searched whole lines for them,
    // and not the tag field, would take this one for the plug-in's.
    DeviceLogRecord noise{"", 0, 900, 901, 4, "CameraProvider", "open camera 0: ZUB_CAL ready"};
    // The runs alternate record by record until the shorter one ends, then the longer goes on
    // alone, so neither decode can be told by its lines being next to each other.
    const size_t longest = std::max(run.size(), other.size());
    for (size_t i = 0; i < longest; ++i) {
        if (i < run.size()) put(run[i]);
        if (i % 3 == 0) put(noise);
        if (i < other.size()) put(other[i]);
        if (i == 2) {
            // Repeats the run's first record, cut short, so the run must not be empty. It takes
            // the current time without moving it on, and therefore shares its time with the next
            // record.
            std::string cut = render_log_record(run.front(), t, style);
            // For a CRC line the cut falls 20 characters from the start of the function name:
            // "check_crc16:47 REF_C" is all that is left, with no value in it. Any other line
            // loses its last four characters.
            cut = cut.substr(0, cut.find("check_crc16") == std::string::npos
                                    ? cut.size() - 4
                                    : cut.find("check_crc16") + 20);
            // The newline is put back so that the next record starts on a line of its own and only
            // this one is damaged.
            out += cut + "\n";
        }
    }
    return out;
}

// The count of garbled lines is asked for after finish(), when the reader has had all of its
// input. The decodes arrive through the callback, which may fire in feed() as well as in finish(),
// so the vector is declared before the reader and outlives it.
std::vector<DeviceDecode> read_back(const std::string &text, size_t *garbled = nullptr) {
    std::vector<DeviceDecode> decodes;
    DeviceLogReader reader("capture", [&](DeviceDecode &&d) { decodes.push_back(std::move(d)); });
    // In uneven pieces, as a pipe hands them over.
    for (size_t at = 0; at < text.size(); at += 4093) {
        reader.feed(std::string_view(text).substr(at, 4093));
    }
    reader.finish();
    if (garbled != nullptr) *garbled = reader.garbledLines();
    return decodes;
}

// An empty fixture that only carries the parameter. The plain tests below use the same name, but
// the parameterised ones are registered with the FailurePaths prefix, so the two stay separate
// suites.
class Reconstruction : public ::testing::TestWithParam<Case> {};

TEST_P(Reconstruction, EqualsWhatThePluginDidInEveryForm) {
    const Case &c = GetParam();
    DecodeOptions options;
    options.kind = c.kind;
    options.debug = c.debug;
    // Kept for the whole test: the CRCs read back are compared with these same bytes, not with an
    // image built anew.
    const std::vector<uint8_t> image = c.image();
    const DecodeResult truth = decode_image(image, options);
    DecodeOptions goodOptions;
    goodOptions.kind = c.kind;
    const DecodeResult good = decode_image(good_image(c.kind), goodOptions);
    // The pid is the key to everything below: 1200 is the case's run and 1300 the good one. The
    // order in which the reader hands the two decodes over does not matter.
    const auto run = records_of(truth, 1200, 1201);
    const auto other = records_of(good, 1300, 1305);

    for (const LogStyle &style : styles()) {
        SCOPED_TRACE(style_name(style));
        size_t garbled = 0;
        const auto decodes = read_back(capture(run, other, style), &garbled);
        ASSERT_EQ(decodes.size(), 2u);
        // The capture holds a single cut line. Not every form has to count it as garbled, but
        // nothing else may be.
        EXPECT_LE(garbled, 1u);
        for (const DeviceDecode &d : decodes) {
            const DecodeResult &expected = d.pid == 1200 ? truth : good;
            EXPECT_EQ(d.plugin, c.kind);
            ASSERT_TRUE(d.reported.has_value());
            EXPECT_EQ(d.strayLines, 0u);
            for (size_t i = 0; i < kStatusWordCount; ++i) {
                // The table gives each status word's name and its member pointer, so the loop
                // covers every word without naming them.
                const int32_t plugin = expected.status.*(kStatusWords[i].field);
                EXPECT_EQ((*d.reported)[i], plugin) << kStatusWords[i].name;
                // A word of -1 was never set by a decoder. The report still repeats it, but the
                // word rebuilt from the decoder's own lines must be empty and not -1: the two come
                // from different lines and are checked apart.
                if (plugin != -1) {
                    ASSERT_TRUE(d.words[i].has_value()) << kStatusWords[i].name;
                    EXPECT_EQ(*d.words[i], plugin) << kStatusWords[i].name;
                } else {
                    EXPECT_FALSE(d.words[i].has_value()) << kStatusWords[i].name;
                }
            }
            // Every CRC line the plug-in logged, with its values, in order.
            EXPECT_EQ(rebuilt_crcs(d), logged_crcs(expected));
            const std::vector<uint8_t> bytes = d.pid == 1200 ? image : good_image(c.kind);
            for (const DecoderCall &call : d.calls) {
                const std::optional<int> chosen =
                    call.pageSearch ? call.pageSearch->chosen : std::nullopt;
                if (call.pageSearch) {
                    // The decoder is dereferenced without a check, so a call that holds a page
                    // search must also know its decoder.
                    EXPECT_EQ(chosen.value_or(-1), first_valid_page(bytes, *call.decoder))
                        << decoder_name(*call.decoder);
                }
                // Each CRC placed in its block: the values of the image's own bytes.
                auto placed = [&](const LoggedCrc &crc) {
                    // This hides the DecodeResult of the same name. The ASSERT below leaves the
                    // lambda alone, not the test, so the remaining CRCs are still checked after
                    // one that could not be placed.
                    const auto truth = block_crc(bytes, c.kind, crc, chosen);
                    ASSERT_TRUE(truth.has_value()) << crc.block;
                    EXPECT_EQ(crc.computed, truth->computed) << crc.block << " " << crc.page;
                    EXPECT_EQ(crc.reference, truth->reference) << crc.block << " " << crc.page;
                    EXPECT_EQ(crc.length, truth->length) << crc.block;
                };
                for (const LoggedCrc &crc : call.crcs) placed(crc);
                if (call.pageSearch) {
                    for (const LoggedCrc &crc : call.pageSearch->pages) placed(crc);
                }
            }
            // The white-balance ratios as each kind's plug-in words them.
            if (d.pid == 1300) {
                // Only the good run is sure to have reached the white-balance ratios; a case may
                // fail long before them. The iterator is tested against the end before it is used.
                const auto wb = std::find_if(d.calls.begin(), d.calls.end(), [](const auto &call) {
                    return call.decoder == Decoder::Wb;
                });
                ASSERT_NE(wb, d.calls.end());
                ASSERT_TRUE(wb->wb && wb->wb->unit && wb->wb->golden && wb->wb->quotients);
                ASSERT_TRUE(good.wb.has_value());
                // In the order in which the reader stores them: R/G, B/G, Gr/Gb. The values read
                // back have been through printed text, hence the small tolerance.
                const double quotients[] = {good.wb->rOverG, good.wb->bOverG, good.wb->grOverGb};
                for (size_t i = 0; i < 3; ++i) {
                    EXPECT_NEAR((*wb->wb->quotients)[i], quotients[i], 1e-5) << i;
                }
            }
            if (d.pid == 1200 && !c.why.empty()) {
                std::string all;
                // The texts are joined so that the phrase may stand in any of them, and so that a
                // failure shows them all. The separator keeps a phrase from matching across two
                // texts.
                for (const Explanation &e : d.explanations) all += e.text + " | ";
                EXPECT_NE(all.find(c.why), std::string::npos) << all;
            }
            // An explanation on the "report" block is how a report that contradicts the decoders'
            // lines is told. Here the report comes from the same run, so there must be none.
            for (const Explanation &e : d.explanations) EXPECT_NE(e.block, "report") << e.evidence;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FailurePaths, Reconstruction, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.name; });

// A second run of the same process and thread is a decode of its own, and a
// page chosen in the first run is known in the second, which logs no search.
TEST(Reconstruction, RunsOfOneThreadAreToldApart) {
    DecodeOptions options;
    options.kind = PluginKind::S5k4h7Otp;
    const auto image = OtpImageBuilder::example().image();
    const DecodeResult truth = decode_image(image, options);
    const auto run = records_of(truth, 1200, 1201);
    std::string text;
    double t = 1797554000.0;
    for (const auto &r : run) text += render_log_record(r, t += 0.001, {});
    // The same load runs the white-balance decoder again: its CRC and its
    // own lines, no page search.
    size_t first = 0;
    while (!run[first].message.starts_with("s5k4h7_otp_format_wbdata")) ++first;
    // Starts one line early to take in the CRC line, which carries no decoder name. After that
    // only the white-balance decoder's lines are repeated, which leaves out the lens shading and
    // the report.
    for (size_t i = first - 1; i < run.size(); ++i) {
        if (i == first - 1 || run[i].message.starts_with("s5k4h7_otp_format_wbdata")) {
            text += render_log_record(run[i], t += 0.001, {});
        }
    }
    const auto decodes = read_back(text);
    ASSERT_EQ(decodes.size(), 2u);
    // Right after the first, in its thread: said to be the same load.
    EXPECT_EQ(decodes[0].sameLoadAs, "");
    // The link is the first decode's opening time, the same text the reader gives as its
    // firstTime.
    EXPECT_EQ(decodes[1].sameLoadAs, decodes[0].firstTime);
    ASSERT_EQ(decodes[1].calls.size(), 1u);
    const DecoderCall &wb = decodes[1].calls[0];
    EXPECT_EQ(wb.decoder, Decoder::Wb);
    EXPECT_EQ(wb.status, 0);
    ASSERT_TRUE(wb.pageSearch.has_value());
    EXPECT_TRUE(wb.pageSearch->earlier);
    // No search line is in the second run, so page 0 can only have been carried over from the
    // first.
    EXPECT_EQ(wb.pageSearch->chosen, 0);
}

// A capture begun after the load's page search: the search is said to be
// before the capture, whatever it found.
TEST(Reconstruction, ASearchBeforeTheCaptureIsSaidSo) {
    for (const bool valid : {true, false}) {
        SCOPED_TRACE(valid ? "a page found" : "no page valid");
        OtpImageBuilder b = OtpImageBuilder::example();
        // Wipes all three information pages, 3 * 238 = 714 bytes, so that the search finds
        // nothing.
        if (!valid) std::fill_n(b.bytes().begin(), 3 * 238, 0xff);
        DecodeOptions options;
        options.kind = PluginKind::S5k4h7Otp;
        const DecodeResult truth = decode_image(b.image(), options);
        std::string text;
        double t = 1797554000.0;
        bool searched = false;
        for (const auto &r : records_of(truth, 1200, 1201)) {
            // The capture starts after the information pages' CRC lines.
            searched = searched || r.message.starts_with("s5k4h7_otp_format_");
            if (searched) text += render_log_record(r, t += 0.001, {});
        }
        const auto decodes = read_back(text);
        ASSERT_EQ(decodes.size(), 1u);
        std::string all;
        for (const Explanation &e : decodes[0].explanations) all += e.text + " | ";
        EXPECT_EQ(all.find("when the load first looked"), std::string::npos) << all;
        // The explanations blame the missing search only where no page was valid. With a good page
        // nothing failed and there is nothing to explain, yet the story checked below mentions the
        // search in both cases.
        EXPECT_EQ(all.find("before the capture began") != std::string::npos, !valid) << all;
        EXPECT_NE(decode_story(decodes[0]).find("before the capture began"), std::string::npos);
    }
}

// A live capture gone quiet ends the decode it was in, with no report line,
// but proves nothing of it: a stall within one load (its lens shading
// failed) tells the first part unproven, and the rest says it continues it.
TEST(Reconstruction, APauseEndsAnOpenDecodeButProvesNothing) {
    DecodeOptions options;
    options.kind = PluginKind::S5k4h7Otp;
    const DecodeResult truth = decode_image(OtpImageBuilder::example()
                                                .setLscFlag(0, 0)
                                                .setLscFlag(1, 0)
                                                .setLscFlag(2, 0)
                                                .seal()
                                                .image(),
                                            options);
    std::string head, rest;
    double t = 1797554000.0;
    for (const auto &r : records_of(truth, 1200, 1201)) {
        // The report would settle the outcome by itself, so it is left out of both halves.
        if (r.message.find("[FACTORY]") != std::string::npos) continue;
        // The split falls at the first lens-shading line or at the CRC line that leads into it,
        // known by the white-balance decoder having already logged its "Factor" line. Once the
        // rest has begun, everything goes there.
        const bool later = !rest.empty() || r.message.starts_with("s5k4h7_otp_format_lsc") ||
                           (r.message.starts_with("check_crc16") &&
                            head.find("s5k4h7_otp_format_wbdata") != std::string::npos &&
                            head.rfind("Factor") != std::string::npos);
        (later ? rest : head) += render_log_record(r, t += 0.001, {});
    }
    std::vector<DeviceDecode> decodes;
    DeviceLogReader reader("capture", [&](DeviceDecode &&d) { decodes.push_back(std::move(d)); });
    reader.feed(head);
    // The text alone does not close the decode, as more lines could follow; it is the pause()
    // below that hands it over.
    EXPECT_TRUE(decodes.empty());
    reader.pause();
    ASSERT_EQ(decodes.size(), 1u);
    EXPECT_EQ(decodes[0].words[0], 0);
    EXPECT_EQ(decodes[0].words[1], 0);
    // The first two words are known and good, and still the decode is not all OK, since the lens
    // shading has not been heard of.
    EXPECT_EQ(decodes[0].outcome(), DecodeOutcome::Unfinished) << decode_story(decodes[0]);
    EXPECT_NE(decode_story(decodes[0]).find("stream went quiet"), std::string::npos);
    // Goes to the same reader, which has to remember the decode it handed over at the pause to say
    // that this one continues it.
    reader.feed(rest);
    reader.finish();
    ASSERT_EQ(decodes.size(), 2u);
    EXPECT_EQ(decodes[1].outcome(), DecodeOutcome::Failed);
    EXPECT_NE(decode_story(decodes[1]).find("continues the decode told at"), std::string::npos)
        << decode_story(decodes[1]);

    // The same pause in log time, within one capture: the part before it
    // holds no lens-shading line, so it may be part of a longer load.
    std::string paused = head;
    // Twelve seconds of log time take the place of the pause() call, so here the reader has only
    // the printed times to go by.
    t += 12;
    for (const auto &r : records_of(truth, 1200, 1201)) {
        if (r.message.find("[FACTORY]") != std::string::npos) continue;
        const std::string line = render_log_record(r, 0, {});
        // The times differ between the two renderings, so lines are matched on their text from the
        // tag onwards.
        if (rest.find(line.substr(line.find("ZUB_CAL"))) == std::string::npos) continue;
        paused += render_log_record(r, t += 0.001, {});
    }
    const auto split = read_back(paused);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].outcome(), DecodeOutcome::Unfinished) << decode_story(split[0]);
    EXPECT_NE(decode_story(split[0]).find("part of a longer load"), std::string::npos);
}

// A failed CRC whose decoder's line is not in the log: the capture ends on
// it, or the HAL thread goes on without the plug-in's next line. Its values
// are told, never left as a line that fits no course.
TEST(Reconstruction, AFailedCrcWithoutItsDecoderLineIsTold) {
    const std::string head = "12-18 00:00:01.000  10  11 I ZUB_CAL : ";
    const std::string text =
        head + "zub_dw9763_s5k3l6_format_afc:34 af values: InfPos:312, MacroPos:684\n" + head +
        "check_crc16:46 REF_CRC 0x10c2 CALC CRC 0xfe6 CALC Reverse CRC 0x1f0f matches? 0\n";
    // Neither ending supplies the decoder's "Invalid CRC" line: the first stops at the CRC, the
    // second goes on in the same thread with a line of another tag.
    for (const std::string after : {"", "12-18 00:00:01.001  10  11 I CameraProvider: opened\n"}) {
        SCOPED_TRACE(after.empty() ? "the capture ends" : "the thread goes on");
        const auto decodes = read_back(text + after);
        ASSERT_EQ(decodes.size(), 1u);
        EXPECT_EQ(decodes[0].strayLines, 0u);
        EXPECT_NE(decodes[0].outcome(), DecodeOutcome::AllOk);
        const std::string story = decode_story(decodes[0]);
        // The story pads values to four digits, so the log's 0xfe6 is looked for as 0x0fe6.
        EXPECT_NE(story.find("FAILS (reference 0x10c2, CRC 0x0fe6, reverse 0x1f0f)"),
                  std::string::npos)
            << story;
    }
}

// A line of the decode's own thread proves its last call returned only from
// the same section of the log: past a buffer's "beginning of" header it may
// be another capture or another boot appended, and proves nothing.
TEST(Reconstruction, ABufferHeaderEndsTheEvidence) {
    DecodeOptions options;
    options.kind = PluginKind::Dw9763S5k3l6;
    const DecodeResult truth = decode_image(dw([](auto &) {}), options);
    DeviceLogRecord other;
    // The same process and thread as the plug-in's run, under another tag: just such a line can
    // show that the thread went on after the last call returned.
    other.pid = 1200;
    other.tid = 1201;
    other.priority = 4;
    other.tag = "CameraProvider";
    other.message = "Camera device opened";
    double t = 1797554000.0;
    // The capture begins before the load and goes on long after it.
    std::string calls = render_log_record(other, t - 30, {});
    for (const auto &r : records_of(truth, 1200, 1201)) {
        // With the report dropped, the only thing that can make this decode all OK is the evidence
        // of the lines around it.
        if (r.message.find("[FACTORY]") == std::string::npos) {
            calls += render_log_record(r, t += 0.001, {});
        }
    }
    const std::string after =
        render_log_record(other, t + 2, {}) + render_log_record(other, t + 40, {});
    for (const std::string header :
         {"", "--------- beginning of main\n", "--------- beginning of system\n",
          "--------- beginning of crash\n"}) {
        SCOPED_TRACE(header);
        const auto decodes = read_back(calls + header + after);
        ASSERT_EQ(decodes.size(), 1u);
        // Only the capture without a header may be all OK. The lines are the same in all four, so
        // the header alone makes the difference.
        EXPECT_EQ(decodes[0].outcome() == DecodeOutcome::AllOk, header.empty())
            << decode_story(decodes[0]);
    }
}

// A line tagged as ours but for the case is not the plug-ins' and is not
// read, but it is counted, and a decode it falls within is not proven by
// the lines around it; our tag's letters in another tag's message are not
// such a line.
TEST(Reconstruction, ALookAlikeTagIsCountedNotRead) {
    DecodeOptions options;
    options.kind = PluginKind::Dw9763S5k3l6;
    const DecodeResult truth =
        decode_image(dw([](auto &b) { break_reference(b, DwBlockId::Lsc); }), options);
    std::string text = "12-18 00:00:00.000  1200  1300 I Other: loaded zub_cal helper\n";
    double t = 1797554000.0;
    size_t retagged = 0;
    for (auto r : records_of(truth, 1200, 1201)) {
        // Picks every message that mentions lsc. The CRC line ahead of them has no such text and
        // keeps the right tag, so the reader still sees a failed CRC but not the decoder that it
        // belongs to.
        if (r.message.find("lsc") != std::string::npos) {
            r.tag = "zub_cal";
            ++retagged;
        }
        text += render_log_record(r, t += 0.001, {});
    }
    std::vector<DeviceDecode> decodes;
    DeviceLogReader reader("capture", [&](DeviceDecode &&d) { decodes.push_back(std::move(d)); });
    reader.feed(text);
    reader.finish();
    ASSERT_EQ(decodes.size(), 1u);
    EXPECT_NE(decodes[0].outcome(), DecodeOutcome::AllOk) << decode_story(decodes[0]);
    EXPECT_NE(decode_story(decodes[0]).find("tagged zub_cal, not ZUB_CAL"), std::string::npos)
        << decode_story(decodes[0]);
    // The exact count also shows that the "Other" line at the top, with the tag's letters in its
    // message, was not counted.
    EXPECT_EQ(reader.lookAlikeLines(), retagged);
    EXPECT_EQ(reader.lookAlikeTag(), "zub_cal");
}

// The status slot called before the decoders, or between two of them: the
// report's NOT_AVAILABLE words are decoders that had not run yet, so the
// decode is not all run, never all OK.
TEST(Reconstruction, AReportBeforeSomeDecodersIsNotAllRun) {
    DecodeOptions options;
    options.kind = PluginKind::Dw9763S5k3l6;
    const DecodeResult truth = decode_image(dw([](auto &) {}), options);
    // The records up to the white-balance decoder's last line, and the
    // report line as the plug-in writes it once every decoder ran.
    std::vector<DeviceLogRecord> upToWb;
    DeviceLogRecord report;
    bool wbSeen = false;
    for (const auto &r : records_of(truth, 1200, 1201)) {
        // The next CRC line after the white-balance decoder's belongs to the following decoder, so
        // the records stop just before it.
        if (wbSeen && r.message.starts_with("check_crc16")) break;
        wbSeen = wbSeen || r.message.find("format_wbdata") != std::string::npos;
        upToWb.push_back(r);
    }
    for (const auto &r : records_of(truth, 1200, 1201)) {
        if (r.message.find("[FACTORY]") != std::string::npos) report = r;
    }
    const auto notAvailable = [&](std::vector<std::string> words) {
        DeviceLogRecord r = report;
        for (const std::string &word : words) {
            const size_t at = r.message.find(word + ": OK");
            // The four extra characters are ": OK", so "afStatus: OK" becomes "afStatus:
            // NOT_AVAILABLE". Each word must be OK in the report: if it is not found, the position
            // is npos and replace() throws.
            r.message.replace(at, word.size() + 4, word + ": NOT_AVAILABLE");
        }
        return r;
    };
    struct Row {
        const char *name;
        std::vector<std::string> notAvailableWords;
        const char *said;
    };
    for (const Row &row : {
             Row{"between wb and af",
                 {"afStatus", "lsStatus", "pdafStatus"},
                 "before its af, lsc, pdaf decoders ran"},
             Row{"before any decoder",
                 {"mnfStatus", "wbStatus", "afStatus", "lsStatus", "pdafStatus"},
                 "before any decoder ran: its words were all NOT_AVAILABLE"},
         }) {
        SCOPED_TRACE(row.name);
        std::string text;
        double t = 1797554000.0;
        // Five words stand for a report made before any decoder ran, so its text holds the report
        // line alone. With fewer, the decoders' lines up to white balance come first.
        if (row.notAvailableWords.size() < 5) {
            for (const auto &r : upToWb) text += render_log_record(r, t += 0.001, {});
        }
        text += render_log_record(notAvailable(row.notAvailableWords), t += 0.001, {});
        const auto decodes = read_back(text);
        ASSERT_EQ(decodes.size(), 1u);
        EXPECT_EQ(decodes[0].outcome(), DecodeOutcome::Unfinished) << decode_story(decodes[0]);
        EXPECT_NE(decode_story(decodes[0]).find(": NOT ALL RUN\n"), std::string::npos);
        EXPECT_NE(decode_story(decodes[0]).find(row.said), std::string::npos)
            << decode_story(decodes[0]);
    }
}

TEST(Reconstruction, AReportThatDisagreesIsSaid) {
    const std::string text =
        "12-18 00:00:01.000  10  11 I ZUB_CAL : check_crc16:47 REF_CRC 0x1 CALC CRC 0x2 CALC "
        "Reverse CRC 0x3 matches? 0\n"
        "12-18 00:00:01.001  10  11 E ZUB_CAL : zub_dw9763_s5k3l6_format_afc:27 Invalid CRC\n"
        "12-18 00:00:01.002  10  11 I ZUB_CAL : zub_dw9763_s5k3l6_get_cal_status:30 [FACTORY] "
        "[ZUB_CALIBRATION] mnfStatus: NOT_AVAILABLE; wbStatus: NOT_AVAILABLE; afStatus: OK; "
        "lsStatus: NOT_AVAILABLE; pdafStatus: NOT_AVAILABLE; dualStatus:NOT_AVAILABLE; "
        "oisStatus:NOT_AVAILABLE; stereoCalStatus:NOT_AVAILABLE\n";
    const auto decodes = read_back(text);
    ASSERT_EQ(decodes.size(), 1u);
    // Word 2 is afStatus. The decoder's own "Invalid CRC" line wins over the report's OK: the word
    // keeps the failure, and the contradiction is told in an explanation.
    EXPECT_EQ(decodes[0].words[2], 1);
    bool said = false;
    for (const Explanation &e : decodes[0].explanations) {
        // Both parts are needed: the explanation must be about the report and must name the word
        // in dispute.
        said = said || (e.block == "report" && e.evidence.find("afStatus") != std::string::npos);
    }
    EXPECT_TRUE(said);
}

// A dump whose folder is missing: said, with its path, and the decode goes on.
TEST(Reconstruction, ADumpThatFailedIsSaid) {
    const std::string head = "12-18 00:00:01.000  10  11 ";
    const std::string dump = "zub_dw9763_s5k3l6_eeprom_dump_bin";
    const std::string image = "/data/vendor/camera/zub_dw9763_s5k3l6_cali_dump.bin";
    const std::string serial = "/data/vendor/camera/serial_number_main.bin";
    // The "end writing file" line follows both dumps, the failed one too, so it cannot serve as
    // proof of success; the error line in between tells them apart. The CRC and the serial number
    // after them show that the decoder went on.
    const std::string text =
        head + "I ZUB_CAL : " + dump + ":6  start writing file\n" + head + "E ZUB_CAL : " + dump +
        ":9 Cannot open file name: " + image + "\n" + head + "I ZUB_CAL : " + dump +
        ":8  end writing file\n" + head + "I ZUB_CAL : " + dump + ":6  start writing file\n" +
        head + "I ZUB_CAL : " + dump + ":37  Writing to " + serial + "\n" + head +
        "I ZUB_CAL : " + dump + ":8  end writing file\n" + head +
        "I ZUB_CAL : check_crc16:47 REF_CRC 0x6e16 CALC CRC 0x6e16 CALC Reverse CRC 0xfbc4 "
        "matches? 1\n" +
        head + "I ZUB_CAL : zub_dw9763_s5k3l6_format_mnf_data:132 serialNumber=4b3c\n";
    const auto decodes = read_back(text);
    ASSERT_EQ(decodes.size(), 1u);
    ASSERT_EQ(decodes[0].calls.size(), 1u);
    const DecoderCall &mnf = decodes[0].calls[0];
    // A dump that could not be written does not touch the decoder's status.
    EXPECT_EQ(mnf.status, 0);
    ASSERT_EQ(mnf.dumps.size(), 2u);
    // The failed dump's path is taken from its error line, as no "Writing to" line was logged for
    // it.
    EXPECT_EQ(mnf.dumps[0].path, image);
    EXPECT_FALSE(mnf.dumps[0].written);
    EXPECT_TRUE(mnf.dumps[1].written);
    // Exactly one: the dump that was written calls for no explanation.
    ASSERT_EQ(decodes[0].explanations.size(), 1u);
    EXPECT_NE(decodes[0].explanations[0].text.find("could not be written"), std::string::npos);
    EXPECT_EQ(decodes[0].explanations[0].evidence, image);
}

}  // namespace
