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
#include <zub_cal_host/image/image_seal.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/fresh_plugin.h>
#include <zub_cal_host/load/guarded_image.h>

#include <array>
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

// The kind whose image size `size` lies nearest to; of two as near, the
// smaller.
PluginKind nearest_kind(size_t size) {
    const auto distance = [size](const PluginInfo &p) {
        return p.imageSize > size ? p.imageSize - size : size - p.imageSize;
    };
    const PluginInfo *nearest = &kPluginKinds[0];
    for (const PluginInfo &p : kPluginKinds) {
        if (distance(p) < distance(*nearest) ||
            (distance(p) == distance(*nearest) && p.imageSize < nearest->imageSize)) {
            nearest = &p;
        }
    }
    return nearest->kind;
}

class AgreementFuzzer {
  public:
    AgreementFuzzer() {
        // The debug property stays unset: the entry point, called for every
        // input, then leaves the flag at its load-time value, and nothing
        // dumps.
        device_.setDebugProperty(nullptr);
        for (const PluginKind kind : kAllPluginKinds) {
            plugins_[static_cast<size_t>(kind)].emplace(plugin_path(kind),
                                                        PluginRenewal::RestoreState);
        }
    }

    void run(std::span<const uint8_t> data) {
        const Input in = parse_input(data);
        const PluginKind kind = nearest_kind(in.image.size());
        const uint32_t expected = plugin_info(kind).imageSize;
        const uint32_t size = chosen_size(in.control, expected);
        bytes_.assign(in.image.begin(), in.image.begin() + std::min<size_t>(in.image.size(), size));
        bytes_.resize(size, 0);
        if (size == expected && in.control.seal) {
            std::vector<SealedReference> references;
            bytes_ = kind_ops(kind).image.seal(bytes_, references);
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
    FreshPlugin &plugin(PluginKind kind) { return *plugins_[static_cast<size_t>(kind)]; }

    FuzzDevice device_;
    std::array<std::optional<FreshPlugin>, kPluginKindCount> plugins_;  // one per kind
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
