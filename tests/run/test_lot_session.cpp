// The lot session: a mixed lot with more inputs than workers comes back
// complete and in the inputs' order, each input's row made from its own
// decode; an input that is not decoded (its problem, a plug-in that
// crashed, a part the front end cannot read) still gets its row, an error
// row naming it.
#include <gtest/gtest.h>
#include <zub_cal_host/run/lot_session.h>

#include <string>
#include <vector>

#include "run_fixture.h"

namespace {

using zubcal::test::children;
using zubcal::test::owned_folders_left;

// An input for the workers.
zubcal::Input decoded(const std::string &path) { return {path, {}}; }

struct ExpectedRow {
    std::string plugin;
    std::string error;
    bool noImageSize = false;
};

struct TakenRow {
    size_t input;
    std::string file;
    std::string plugin;
    std::string error;
    bool noImageSize;
    std::string part;
};

// Runs `inputs` in three workers, every row's part its decode's plug-in
// (or "unreadable" for `unreadable`'s, which the front end then refuses);
// the rows as taken.
std::vector<TakenRow> run_session(const std::vector<zubcal::Input> &inputs,
                                  const zubcal::DecodeOptions &options,
                                  const std::string &unreadable = {}) {
    zubcal::LotSession session;
    session.options = options;
    session.setup.jobs = 3;
    zubcal::LotSessionSteps steps;
    steps.part = [&](const zubcal::ImageRow &row) {
        // The decoded row's part only: the error row made in its place must
        // be read.
        return row.file == unreadable && row.error.empty() ? "unreadable" : "part of " + row.plugin;
    };
    std::vector<TakenRow> taken;
    steps.take = [&](size_t input, const zubcal::LotSessionRow &row) -> std::optional<bool> {
        if (row.part == "unreadable") return std::nullopt;
        taken.push_back({input, row.image.file, row.image.plugin, row.image.error,
                         row.image.noImageSize, std::string(row.part)});
        return row.image.ok;
    };
    zubcal::run_lot_session(inputs, session, steps);
    return taken;
}

void expect_rows(const std::vector<TakenRow> &taken, const std::vector<zubcal::Input> &inputs,
                 const std::vector<ExpectedRow> &expected) {
    ASSERT_EQ(taken.size(), inputs.size());
    for (size_t i = 0; i < taken.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i) + " " + inputs[i].path);
        EXPECT_EQ(taken[i].input, i);
        EXPECT_EQ(taken[i].file, inputs[i].path);
        EXPECT_EQ(taken[i].plugin, expected[i].plugin);
        EXPECT_EQ(taken[i].error, expected[i].error);
        EXPECT_EQ(taken[i].noImageSize, expected[i].noImageSize);
        EXPECT_EQ(taken[i].part, "part of " + expected[i].plugin);
    }
    EXPECT_EQ(children(), std::vector<pid_t>{});
    EXPECT_EQ(owned_folders_left(), std::vector<std::string>{});
}

TEST(LotSession, AMixedLotComesBackCompleteInTheInputsOrder) {
    const zubcal::test::ImageFolder images;
    const std::string problem = images.missing() + ": No such file or directory";
    const std::vector<zubcal::Input> inputs = {
        decoded(images.dw()),  decoded(images.otp()),      {images.missing(), problem},
        decoded(images.dw()),  decoded(images.no_image()), decoded(images.otp()),
        decoded(images.dw()),  decoded(images.otp()),      decoded(images.dw()),
        decoded(images.otp()),
    };
    std::vector<ExpectedRow> expected;
    for (const zubcal::Input &input : inputs) {
        if (!input.problem.empty()) {
            expected.push_back({"", input.problem, false});
        } else if (input.path == images.no_image()) {
            expected.push_back({"", "", true});
        } else {
            expected.push_back({input.path == images.dw() ? "dw" : "otp", "", false});
        }
    }
    // The no-image file's error is the decode's own words; only its being
    // an error row of no image size is this layer's.
    std::vector<TakenRow> taken = run_session(inputs, {});
    ASSERT_EQ(taken.size(), inputs.size());
    EXPECT_FALSE(taken[4].error.empty());
    expected[4].error = taken[4].error;
    expect_rows(taken, inputs, expected);
}

TEST(LotSession, AnInputNotDecodedGetsAnErrorRowNamingIt) {
    const zubcal::test::ImageFolder images;
    const std::vector<zubcal::Input> inputs = {decoded(images.dw()), decoded(images.otp()),
                                               decoded(images.dw()), decoded(images.otp())};
    {
        SCOPED_TRACE("a plug-in that crashes on every image");
        zubcal::DecodeOptions options;
        options.pluginFile = ZUBCAL_CRASH_PLUGIN;
        const std::string crashed = "decode crashed: killed by signal 6 (Aborted)";
        expect_rows(run_session(inputs, options), inputs,
                    {{"", crashed}, {"", crashed}, {"", crashed}, {"", crashed}});
    }
    {
        SCOPED_TRACE("a row whose part the front end cannot read");
        std::vector<TakenRow> taken = run_session(inputs, {}, images.otp());
        expect_rows(taken, inputs,
                    {{"dw", ""},
                     {"", "worker returned no row"},
                     {"dw", ""},
                     {"", "worker returned no row"}});
    }
}

}  // namespace
