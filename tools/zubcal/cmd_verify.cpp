// zubcal verify IMAGE: every CRC with both readings, the page choice, and
// the limit tests with their derived bounds, computed on the host from the
// image bytes, so that a CRC_FAILURE or LIMIT_FAILURE is explained without
// reading log lines.
#include <zub_cal/cal_records.h>
#include <zub_cal_host/dw_image_builder.h>
#include <zub_cal_host/otp_image_builder.h>
#include <zub_cal_host/plugin.h>
#include <zub_cal_host/text_table.h>

#include <boost/crc.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "commands.h"
#include "image_file.h"

namespace zubcal::tool {
namespace {

// The plug-ins accept a reference equal to either reading of CRC-16 with
// polynomial 0x8005: UMTS (no reflection) or ARC (reflected in and out).
uint16_t crc16_umts(std::span<const uint8_t> bytes) {
    boost::crc_optimal<16, 0x8005, 0, 0, false, false> crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

uint16_t crc16_arc(std::span<const uint8_t> bytes) {
    boost::crc_16_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

uint16_t be16(std::span<const uint8_t> image, size_t at) {
    return static_cast<uint16_t>((image[at] << 8) | image[at + 1]);
}

std::string hex(unsigned v, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*x", digits, v);
    return buffer;
}

std::string range_text(size_t first, size_t length) {
    return std::to_string(first) + "-" + std::to_string(first + length - 1);
}

struct CrcCheck {
    uint16_t reference, umts, arc;
    bool ok() const { return reference == umts || reference == arc; }
    std::string verdict() const {
        if (reference == umts) return "OK (UMTS)";
        if (reference == arc) return "OK (ARC)";
        return "MISMATCH";
    }
};

// Block [first, first + length) with its reference right behind it.
CrcCheck check_crc(std::span<const uint8_t> image, size_t first, size_t length) {
    const auto block = image.subspan(first, length);
    return {be16(image, first + length), crc16_umts(block), crc16_arc(block)};
}

// A ratio as the plug-ins form it: Q2.14 code to single precision.
float q214(uint16_t code) { return static_cast<float>(code * (1.0 / 16384.0)); }
float thousandths(uint32_t code) { return static_cast<float>(code / 1000.0); }

class Report {
  public:
    Report() : limits_({"check", "value", "bounds", "verdict"}) {}

    void limit(const std::string &check, const std::string &value, const std::string &bounds,
               bool ok) {
        limits_.add({check, value, bounds, ok ? "OK" : "LIMIT_FAILURE"});
        ok_ = ok_ && ok;
    }
    void fail() { ok_ = false; }
    bool ok() const { return ok_; }
    std::string limits() const { return "Limits\n" + limits_.render(); }

  private:
    TextTable limits_;
    bool ok_ = true;
};

// The test of the white-balance decoders, in single precision: the unit
// passes when golden - min <= unit <= golden + max.
void wb_ratio(Report &r, const std::string &name, uint16_t unit, uint16_t golden, float min,
              float max) {
    const float u = q214(unit), g = q214(golden);
    const float lo = g - min, hi = g + max;
    const bool ok = !(lo > u) && !(hi < u);
    r.limit("wb " + name, "unit " + number_text(u) + " (" + hex(unit, 4) + ")",
            "golden " + number_text(g) + " -" + number_text(min) + " +" + number_text(max) +
                " = [" + number_text(lo) + ", " + number_text(hi) + "]",
            ok);
}

void wb_golden_nonzero(Report &r, uint16_t rg, uint16_t bg, uint16_t grgb) {
    r.limit("wb golden",
            "R/G " + number_text(q214(rg)) + ", B/G " + number_text(q214(bg)) + ", Gr/Gb " +
                number_text(q214(grgb)),
            "none may be 0", rg != 0 && bg != 0 && grgb != 0);
}

// ---- EEPROM --------------------------------------------------------------

constexpr uint32_t kMaxGainMapWidth = 25;
constexpr uint32_t kMaxGainMapHeight = 19;

int verify_dw(const std::string &name, std::span<const uint8_t> image) {
    const DwImageBuilder b(image);
    Report report;
    TextTable crcs({"block", "bytes", "reference", "CRC-16/UMTS", "CRC-16/ARC", "verdict"});
    for (const auto &block : kDwBlocks) {
        const CrcCheck c = check_crc(image, block.first, block.length);
        crcs.add({std::string(block.name), range_text(block.first, block.length),
                  hex(c.reference, 4), hex(c.umts, 4), hex(c.arc, 4), c.verdict()});
        if (!c.ok()) report.fail();
    }

    const uint16_t inf = b.afInfinity(), macro = b.afMacro();
    report.limit("af", "infPos " + std::to_string(inf) + ", macroPos " + std::to_string(macro),
                 "infPos < macroPos", inf < macro);
    const DwWbLimitBytes l = b.wbLimits();
    const DwWbCodes golden = b.wbGolden(), unit = b.wbUnit();
    wb_ratio(report, "R/G", unit.rOverG, golden.rOverG, thousandths(l.rOverGMin),
             thousandths(l.rOverGMax));
    wb_ratio(report, "B/G", unit.bOverG, golden.bOverG, thousandths(l.bOverGMin),
             thousandths(l.bOverGMax));
    wb_golden_nonzero(report, golden.rOverG, golden.bOverG, golden.grOverGb);

    const uint32_t w = b.gainMapWidth(), h = b.gainMapHeight();
    const size_t gainEnd = kDwGainMapsOffset + 4 * w * h;
    report.limit("pdaf gain map",
                 std::to_string(w) + "x" + std::to_string(h) + ", ends at byte " +
                     std::to_string(gainEnd - 1),
                 "width <= 25, height <= 19, inside the image",
                 w <= kMaxGainMapWidth && h <= kMaxGainMapHeight && gainEnd <= image.size());
    const uint32_t dw = b.dccMapWidth(), dh = b.dccMapHeight();
    const size_t dccEnd = kDwDccMapOffset + 2 * size_t{dw} * dh;
    report.limit("pdaf dcc map",
                 std::to_string(dw) + "x" + std::to_string(dh) + " = " + std::to_string(dw * dh) +
                     " entries, ends at byte " + std::to_string(dccEnd - 1),
                 "at most 200 entries, inside the image",
                 dw * dh <= PDAF_DCC_MAP_CAPACITY && dccEnd <= image.size());

    std::cout << name << ": EEPROM image (dw), " << image.size() << " bytes\n\n"
              << "CRC blocks (bytes " << kDwUnreadFirst << "-"
              << kDwUnreadFirst + kDwUnreadLength - 1 << " belong to no block)\n"
              << crcs.render() << '\n'
              << report.limits();
    return report.ok() ? kExitOk : kExitFailed;
}

// ---- OTP -----------------------------------------------------------------

// The page choice: the first page whose CRC holds and whose flag is 0x40;
// pages after it are not examined.
std::optional<size_t> otp_pages(std::span<const uint8_t> image, OtpCrcId id, TextTable &table) {
    const OtpCrcInfo &crc = otp_crc_info(id);
    std::optional<size_t> selected;
    for (size_t page = 0; page < kOtpPageCount; ++page) {
        const uint32_t base = OtpImageBuilder::pageOffset(crc.page, page);
        const CrcCheck c = check_crc(image, base + crc.first, crc.length);
        const uint8_t flag = image[base + kOtpFlagOffset];
        std::string choice;
        if (selected) {
            choice = "not examined";
        } else if (!c.ok()) {
            choice = "rejected: CRC";
        } else if (flag != kOtpValidFlag) {
            choice = "rejected: flag not 0x40";
        } else {
            choice = "SELECTED";
            selected = page;
        }
        table.add({std::to_string(page), range_text(base + crc.first, crc.length), hex(flag, 2),
                   hex(c.reference, 4), hex(c.umts, 4), hex(c.arc, 4), c.verdict(), choice});
    }
    return selected;
}

int verify_otp(const std::string &name, std::span<const uint8_t> image) {
    Report report;
    const std::vector<std::string> header{"page",        "bytes",      "flag",    "reference",
                                          "CRC-16/UMTS", "CRC-16/ARC", "verdict", "choice"};
    TextTable info(header), lsc(header);
    const auto infoPage = otp_pages(image, OtpCrcId::Info, info);
    const auto lscPage = otp_pages(image, OtpCrcId::Lsc, lsc);
    std::cout << name << ": OTP image (otp), " << image.size() << " bytes\n\n"
              << "Information pages (the first whose CRC holds and whose flag is 0x40)\n"
              << info.render() << '\n'
              << "Lens-shading pages\n"
              << lsc.render() << '\n';
    if (!infoPage) {
        std::cout << "No valid information page: manufacturing and white balance fail with "
                     "CRC_FAILURE\n";
        report.fail();
    }
    if (!lscPage) {
        std::cout << "No valid lens-shading page: lens shading fails with CRC_FAILURE\n";
        report.fail();
    }
    if (infoPage) {
        const size_t p = *infoPage;
        const OtpCrcInfo &wbCrc = otp_crc_info(OtpCrcId::Wb);
        const uint32_t base = OtpImageBuilder::pageOffset(OtpPageKind::Info, p);
        const CrcCheck c = check_crc(image, base + wbCrc.first, wbCrc.length);
        TextTable wb({"page", "bytes", "reference", "CRC-16/UMTS", "CRC-16/ARC", "verdict"});
        wb.add({std::to_string(p), range_text(base + wbCrc.first, wbCrc.length),
                hex(c.reference, 4), hex(c.umts, 4), hex(c.arc, 4), c.verdict()});
        std::cout << "White-balance CRC of the selected page (no other page is tried)\n"
                  << wb.render() << '\n';
        if (!c.ok()) report.fail();

        // Four limits read from five bytes: each middle byte is the low byte
        // of one limit and the high byte of the next.
        const uint32_t lim = base + kOtpWbLimitsOffset;
        const uint32_t g = base + kOtpWbGoldenOffset, u = base + kOtpWbUnitOffset;
        wb_ratio(report, "R/G", be16(image, u), be16(image, g), thousandths(be16(image, lim)),
                 thousandths(be16(image, lim + 1)));
        wb_ratio(report, "B/G", be16(image, u + 2), be16(image, g + 2),
                 thousandths(be16(image, lim + 2)), thousandths(be16(image, lim + 3)));
        wb_golden_nonzero(report, be16(image, g), be16(image, g + 2), be16(image, g + 4));
        std::cout << report.limits();
    }
    return report.ok() ? kExitOk : kExitFailed;
}

struct VerifyArgs {
    std::string image;
};

int run_verify(const VerifyArgs &args) {
    const std::vector<uint8_t> image = read_image(args.image);
    const auto kind = plugin_for_image_size(image.size());
    if (!kind) {
        throw ToolError(args.image + ": " + std::to_string(image.size()) +
                        " bytes is the size of no image kind (dw 5351, otp 6027)");
    }
    return *kind == PluginKind::Dw9763S5k3l6 ? verify_dw(args.image, image)
                                             : verify_otp(args.image, image);
}

}  // namespace

void add_verify_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<VerifyArgs>();
    CLI::App *cmd = app.add_subcommand(
        "verify",
        "Check an image on the host: per block (EEPROM) or page (OTP) the byte range, stored "
        "reference, CRC-16/UMTS and CRC-16/ARC and verdict, the page flags and the page the "
        "plug-in will select, and the limit tests with their derived bounds. Exit status 0 when "
        "every check passes, 1 otherwise, 2 on usage or I/O errors.");
    cmd->add_option("IMAGE", args->image, "Calibration image file")->required();
    cmd->callback([args, &exitCode] { exitCode = run_verify(*args); });
}

}  // namespace zubcal::tool
