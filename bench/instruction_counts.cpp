// Instruction counts of the plug-ins' decodes against their required work.
//
//   instruction_counts measure [KIND=IMAGE...]
//       Run under callgrind with --collect-atstart=no. For each image (the
//       built images of measured_images(), then the files given, KIND "dw"
//       or "otp"), counts one full decode on a fresh instance and the same
//       decode's required work alone, each between collection toggles and
//       dumped as "<plug-in>/<image>/<workload>".
//   instruction_counts report DIR BASELINE [--update]
//       Reads the dumps in DIR, prints the counts and the overhead ratios,
//       and compares every count with BASELINE (JSON). Fails when a count is
//       more than 3% over its baseline, or when the workloads and the
//       baseline's differ. --update writes the counts to BASELINE instead.
#include <valgrind/callgrind.h>
#include <zub_cal_host/load/log_capture.h>
#include <zub_cal_host/load/plugin.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "decode_workload.h"
#include "sample_images.h"

namespace {

namespace fs = std::filesystem;
using zubcal::PluginKind;
using zubcal::bench::RequiredWork;

// Used in both directions by report(): growth beyond this fraction fails, while a drop beyond it
// only prints a note.
constexpr double kGrowthAllowed = 0.03;
// Only marks a row in the printed table; a ratio above it does not change report()'s exit code.
constexpr double kRatioTarget = 1.10;

// The workloads, in the order they are dumped and printed.
constexpr const char *kFullDecode = "full_decode";
// These strings end the dump labels, are the keys report() looks up, and are stored in the
// baseline. After renaming one, every old label counts as missing and every new one as unknown
// until the baseline is rewritten.
constexpr const char *kRequiredWork = "required_work";
constexpr const char *kCrcCalls = "crc_calls";
constexpr const char *kOtherLines = "other_lines";

template <class F>
void count(const std::string &label, F &&work) {
    // A toggle flips the collection state and does not set it, so this relies on the process
    // starting with collection off, and on work() returning normally to reach the second toggle.
    CALLGRIND_TOGGLE_COLLECT;
    work();
    CALLGRIND_TOGGLE_COLLECT;
    // The dump also resets the counters to zero, so each label carries only its own work. The
    // label ends up in the dump's "desc: Trigger" line, where read_dumps() finds it.
    CALLGRIND_DUMP_STATS_AT(label.c_str());
}

// The name becomes the middle part of the dump label, so two images of one kind need different
// names: read_dumps() keeps a single count per label.
struct Image {
    PluginKind kind;
    std::string name;
    std::vector<uint8_t> bytes;
    bool built = false;  // made here to decode whole, not read from a file
};

std::vector<uint8_t> read_file(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The instance lives only for this call, so no page choice cached by an earlier decode can shorten
// this one. The status is returned by value because the records end with the call.
CalStatus decode_fresh(PluginKind kind, const std::vector<uint8_t> &image) {
    const zubcal::Plugin plugin = zubcal::Plugin::load(kind);
    const EEPROMLibraryAPIs apis = plugin.apis();
    zubcal::bench::DecodeRecords records{};
    zubcal::bench::decode_all(apis, image.data(), static_cast<uint32_t>(image.size()), records);
    return records.status;
}

// A built image that does not decode whole would measure a failure path.
void check_all_ok(const Image &image) {
    const CalStatus s = [&] {
        const zubcal::LogSilencer quiet;
        return decode_fresh(image.kind, image.bytes);
    }();
    if (!zubcal::bench::decoded_whole(image.kind, s)) {
        throw std::runtime_error("the built image \"" + image.name + "\" does not decode whole");
    }
}

// The replay must say exactly what the decode said, or it is not the same work.
void check_replay(const Image &image, const RequiredWork &work) {
    const auto decoded = zubcal::capture_log([&] { decode_fresh(image.kind, image.bytes); });
    const auto replayed = zubcal::capture_log([&] { work.run(); });
    const size_t n = std::max(decoded.size(), replayed.size());
    for (size_t i = 0; i < n; ++i) {
        const bool same = i < decoded.size() && i < replayed.size() &&
                          decoded[i].priority == replayed[i].priority &&
                          decoded[i].tag == replayed[i].tag && decoded[i].text == replayed[i].text;
        if (!same) {
            throw std::runtime_error(
                "the required work of " + image.name +
                " logs differently from its decode at line " + std::to_string(i + 1) +
                ":\n  decode: " + (i < decoded.size() ? decoded[i].text : "(none)") +
                "\n  replay: " + (i < replayed.size() ? replayed[i].text : "(none)"));
        }
    }
}

int measure(const std::vector<std::string> &args) {
    // Must outlive every decode below, since the manufacturing decoders write their dump files
    // under this root.
    const zubcal::bench::DeviceRoot root;
    std::vector<Image> images;
    for (auto &m : zubcal::bench::measured_images()) {
        images.push_back({m.kind, m.name, std::move(m.image), true});
    }
    for (const std::string &arg : args) {
        const size_t eq = arg.find('=');
        // Only the first '=' splits, so the path may contain more: "dw=/tmp/a=b.bin" gives the
        // kind "dw" and the file "/tmp/a=b.bin". Without any '=' the name looked up is empty, and
        // the test below rejects the argument before eq + 1 is used.
        const auto kind = zubcal::plugin_by_name(arg.substr(0, eq == std::string::npos ? 0 : eq));
        if (eq == std::string::npos || !kind) {
            std::cerr << "expected KIND=IMAGE (KIND dw or otp), got " << arg << "\n";
            return 2;
        }
        const fs::path file = arg.substr(eq + 1);
        // built stays false, so a file from outside may fail to decode whole and still be
        // measured; its replay must match all the same.
        images.push_back({*kind, file.stem().string(), read_file(file)});
    }
    for (const Image &image : images) {
        const std::string prefix =
            std::string(zubcal::plugin_info(image.kind).shortName) + "/" + image.name + "/";
        if (image.built) {
            check_all_ok(image);
        }
        const RequiredWork work = RequiredWork::of(image.kind, image.bytes);
        check_replay(image, work);
        // Held for the rest of this image's pass, so the decode and the required work log to the
        // same sink and their ratio compares like with like.
        const zubcal::bench::DiscardedLog quiet;
        // Warm both paths once, so that neither count carries a first call's
        // one-time set-up in liblog or libc.
        decode_fresh(image.kind, image.bytes);
        work.run();

        // Loaded outside count(), so loading is not in the figure, and fresh after the warm-up, so
        // the OTP plug-in's page search is. The optional allows unloading before the next count
        // starts.
        std::optional<zubcal::Plugin> plugin(zubcal::Plugin::load(image.kind));
        const EEPROMLibraryAPIs apis = plugin->apis();
        zubcal::bench::DecodeRecords records{};
        count(prefix + kFullDecode, [&] {
            zubcal::bench::decode_all(apis, image.bytes.data(),
                                      static_cast<uint32_t>(image.bytes.size()), records);
        });
        plugin.reset();
        count(prefix + kRequiredWork, [&] { work.run(RequiredWork::kAll); });
        count(prefix + kCrcCalls, [&] { work.run(RequiredWork::kCrcCalls); });
        count(prefix + kOtherLines, [&] { work.run(RequiredWork::kOtherLines); });
    }
    // Outside Valgrind the client requests do nothing, so the checks above still ran but no dumps
    // exist. The test is true under any Valgrind tool, not just callgrind.
    if (RUNNING_ON_VALGRIND == 0) {
        std::cerr << "not under callgrind: nothing was counted\n";
        return 1;
    }
    return 0;
}

// label -> instructions, from callgrind's dump files.
std::map<std::string, long long> read_dumps(const fs::path &dir) {
    std::map<std::string, long long> counts;
    // Dumps with another trigger, such as the one at program end, leave the label empty and are
    // skipped below.
    const std::string trigger = "desc: Trigger: Client Request: ";
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        std::string line, label;
        std::optional<long long> total;
        while (std::getline(in, line)) {
            if (line.rfind(trigger, 0) == 0) {
                label = line.substr(trigger.size());
            } else if (line.rfind("summary: ", 0) == 0 || line.rfind("totals: ", 0) == 0) {
                // Parsing stops at the first character that is not a digit, so "summary: 5120 77"
                // gives 5120, the first event's count. If a file has both lines, the later one
                // wins.
                total = std::stoll(line.substr(line.find(' ') + 1));
            }
        }
        if (!label.empty() && total) {
            // A repeated label overwrites the earlier count, and directory order is unspecified,
            // so the directory should hold the dumps of one run only.
            counts[label] = *total;
        }
    }
    return counts;
}

int report(const fs::path &dir, const fs::path &baselineFile, bool update) {
    const auto counts = read_dumps(dir);
    if (counts.empty()) {
        std::cerr << "no counts in " << dir << "\n";
        return 1;
    }

    // Per image: full decode, required work, its two parts, the ratio.
    std::map<std::string, std::map<std::string, long long>> byImage;
    for (const auto &[label, n] : counts) {
        // Splits at the last slash: "dw/good/full_decode" becomes image "dw/good" and workload
        // "full_decode".
        const size_t slash = label.rfind('/');
        byImage[label.substr(0, slash)][label.substr(slash + 1)] = n;
    }
    std::printf("%-28s %12s %12s %12s %12s %8s\n", "plug-in/image", kFullDecode, kRequiredWork,
                kCrcCalls, kOtherLines, "ratio");
    // Looking up a workload that was not dumped inserts a 0, hence the non-const reference. This
    // touches only byImage; the comparison below uses counts, which gains no such entries.
    for (auto &[image, n] : byImage) {
        const double ratio =
            n[kRequiredWork] > 0 ? static_cast<double>(n[kFullDecode]) / n[kRequiredWork] : 0.0;
        std::printf("%-28s %12lld %12lld %12lld %12lld %8.3f%s\n", image.c_str(), n[kFullDecode],
                    n[kRequiredWork], n[kCrcCalls], n[kOtherLines], ratio,
                    ratio > kRatioTarget ? "  (over the 1.10 target)" : "");
    }

    // Returns before any comparison and replaces the whole file, so labels absent from these dumps
    // leave the baseline.
    if (update) {
        nlohmann::ordered_json out;
        out["counts"] = nlohmann::ordered_json::object();
        for (const auto &[label, n] : counts) {
            out["counts"][label] = n;
        }
        std::ofstream(baselineFile) << out.dump(2) << "\n";
        std::printf("baseline written: %s\n", baselineFile.c_str());
        return 0;
    }

    std::ifstream in(baselineFile);
    if (!in) {
        std::cerr << "no baseline at " << baselineFile << "\n";
        return 1;
    }
    // Malformed JSON or a missing "counts" throws, which main() turns into exit code 1.
    const auto baseline = nlohmann::json::parse(in).at("counts");
    int failures = 0;
    for (const auto &[label, n] : counts) {
        if (!baseline.contains(label)) {
            std::printf("FAIL %s: %lld instructions, not in the baseline\n", label.c_str(), n);
            ++failures;
            continue;
        }
        const auto base = baseline.at(label).get<long long>();
        // With a baseline of 200000, a count of 207000 gives 0.035 and fails, 206000 gives 0.03
        // and passes, and 190000 gives -0.05 and prints the note. A baseline of 0 yields no change
        // instead of a division by zero.
        const double change = base > 0 ? static_cast<double>(n - base) / base : 0.0;
        if (change > kGrowthAllowed) {
            std::printf("FAIL %s: %lld instructions, %+.1f%% over the baseline's %lld\n",
                        label.c_str(), n, change * 100, base);
            ++failures;
        } else if (change < -kGrowthAllowed) {
            std::printf(
                "note %s: %lld instructions, %+.1f%% under the baseline's %lld; "
                "update the baseline to hold the gain\n",
                label.c_str(), n, change * 100, base);
        }
    }
    // The loop above sees only measured labels, so this one finds those that disappeared,
    // including images given as KIND=IMAGE when the baseline was written but not this time.
    for (const auto &item : baseline.items()) {
        if (!counts.contains(item.key())) {
            std::printf("FAIL %s: in the baseline but not measured\n", item.key().c_str());
            ++failures;
        }
    }
    if (failures > 0) {
        std::printf(
            "instruction counts: %d differ from the baseline (%s); if the change is meant (a "
            "costlier step, a new or removed image), update the baseline in the same commit: "
            "bash scripts/check-instruction-counts.sh --update\n",
            failures, baselineFile.c_str());
        return 1;
    }
    std::printf("instruction counts: within %.0f%% of the baseline\n", kGrowthAllowed * 100);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "measure") {
            return measure({args.begin() + 1, args.end()});
        }
        if ((args.size() == 3 || args.size() == 4) && args[0] == "report") {
            const bool update = args.size() == 4 && args[3] == "--update";
            // Rejected rather than ignored, so a mistyped --update does not quietly run a
            // comparison.
            if (args.size() == 4 && !update) {
                std::cerr << "unknown option " << args[3] << "\n";
                return 2;
            }
            return report(args[1], args[2], update);
        }
    } catch (const std::exception &e) {
        std::cerr << "instruction_counts: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: instruction_counts measure [KIND=IMAGE...]\n"
                 "       instruction_counts report DIR BASELINE [--update]\n";
    return 2;
}
