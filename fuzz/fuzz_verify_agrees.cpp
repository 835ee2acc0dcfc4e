// libFuzzer target: the image check against the plug-ins it predicts. For
// any image, of any size, the status words that `zubcal verify` predicts
// must equal those a fresh instance of the plug-in reports once each of its
// decoders ran on the image. A disagreement is a finding.
//
// Input: the header of the plug-in targets (fuzz_input.h; its size choice
// and its seal bit are used, so that mutations of the data behind a CRC
// reach the decoding), then the image bytes. The plug-in is the one whose
// image size the bytes lie nearer to, so the seeds of both plug-in targets
// start here on their own plug-in; the size choice then gives it images of
// its own size, one byte short or over, none, or any other size.
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/fresh_plugin.h>
#include <zub_cal_host/load/guarded_image.h>

#include <optional>
#include <vector>

#include "fuzz_device.h"
#include "fuzz_input.h"
#include "plugin_fuzzer.h"

namespace zubcal::fuzz {
namespace {

// Room for the largest host record, whichever slot is called.
union Records {
    MnfData mnf;
    WBData wb;
    AFData af;
    LSCData lsc;
    PDAFData pdaf;
};

// Each filled decoder slot once, in the order of `zubcal decode`, then the
// status report.
CalStatus decode_all(const EEPROMLibraryAPIs &t, const uint8_t *image, uint32_t size, Records &r) {
    if (t.format_mnf_data) t.format_mnf_data(image, size, &r.mnf);
    if (t.format_wbdata) t.format_wbdata(image, size, &r.wb);
    if (t.format_afc) t.format_afc(image, size, &r.af);
    if (t.format_lsc) t.format_lsc(image, size, &r.lsc);
    if (t.format_pdaf) t.format_pdaf(image, size, &r.pdaf);
    CalStatus status{};
    t.get_cal_status(&status);
    return status;
}

class AgreementFuzzer {
  public:
    AgreementFuzzer() {
        // The debug property stays unset: the entry point, called for every
        // input, then leaves the flag at its load-time value, and nothing
        // dumps.
        device_.setDebugProperty(nullptr);
        dw_.emplace(plugin_path(PluginKind::Dw9763S5k3l6), PluginRenewal::RestoreState);
        otp_.emplace(plugin_path(PluginKind::S5k4h7Otp), PluginRenewal::RestoreState);
    }

    void run(std::span<const uint8_t> data) {
        const Input in = parse_input(data);
        const uint32_t dwSize = plugin_info(PluginKind::Dw9763S5k3l6).imageSize;
        const uint32_t otpSize = plugin_info(PluginKind::S5k4h7Otp).imageSize;
        const PluginKind kind = in.image.size() <= (dwSize + otpSize) / 2 ? PluginKind::Dw9763S5k3l6
                                                                          : PluginKind::S5k4h7Otp;
        const uint32_t expected = plugin_info(kind).imageSize;
        const uint32_t size = chosen_size(in.control, expected);
        bytes_.assign(in.image.begin(), in.image.begin() + std::min<size_t>(in.image.size(), size));
        bytes_.resize(size, 0);
        if (size == expected && in.control.seal) {
            switch (kind) {
                case PluginKind::Dw9763S5k3l6:
                    bytes_ = DwImageBuilder(bytes_).seal().image();
                    break;
                case PluginKind::S5k4h7Otp:
                    bytes_ = OtpImageBuilder(bytes_).seal().image();
                    break;
            }
        }

        const ImageCheck check = check_image(bytes_, kind_ops(kind).check);

        FreshPlugin &instance = plugin(kind);
        const EEPROMLibraryAPIs table = instance.renew().apis();
        const GuardedImage image(bytes_, in.control.guardBefore ? Guard::Before : Guard::After);
        const CalStatus reported = decode_all(table, image.data(), image.size(), records_);

        for (const auto &word : kStatusWords) {
            require(check.status.*word.field == reported.*word.field, word.name, ": the check ",
                    "predicts ", status_name(check.status.*word.field), ", the ",
                    plugin_info(kind).shortName, " plug-in reports ",
                    status_name(reported.*word.field), " for an image of ", size, " bytes");
        }
    }

  private:
    FreshPlugin &plugin(PluginKind kind) {
        switch (kind) {
            case PluginKind::Dw9763S5k3l6:
                return *dw_;
            case PluginKind::S5k4h7Otp:
                return *otp_;
        }
        return *dw_;
    }

    FuzzDevice device_;
    std::optional<FreshPlugin> dw_, otp_;
    std::vector<uint8_t> bytes_;
    Records records_;
};

}  // namespace
}  // namespace zubcal::fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zubcal::fuzz::initialize_reporting();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static zubcal::fuzz::AgreementFuzzer fuzzer;
    fuzzer.run({data, size});
    return 0;
}
