// Usage mistakes: an unknown option names the near one and the
// subcommand's help; --plugin names in any case, and its refusals list the
// names it takes.
#include <gtest/gtest.h>

#include "zubcal_runner.h"

namespace {

using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

// Each case must exit with 2. The message is compared whole, so a change of wording in zubcal has
// to be made here as well.
TEST(Usage, MistakesNameTheNearOptionAndTheHelp) {
    zubcal::test::TempDir tmp;
    zubcal::test::write_text(tmp / "notes.txt", "not a plug-in\n");
    // A good image keeps the option as the only thing wrong in each command line.
    const std::string image = sample_image("dw_good").string();
    struct {
        std::vector<std::string> args;
        std::string err;  // exact
    } cases[] = {
        {{"batch", image, "--json", "-"},
         "zubcal: batch: unknown option '--json'; did you mean '--jsonl'? (see zubcal batch "
         "--help)\n"},
        {{"batch", image, "--cvs", "rows.csv"},
         "zubcal: batch: unknown option '--cvs'; did you mean '--csv'? (see zubcal batch "
         "--help)\n"},
        {{"seal", image, "--chek"},
         "zubcal: seal: unknown option '--chek'; did you mean '--check'? (see zubcal seal "
         "--help)\n"},
        {{"decode", image, "--frobnicate"},
         "zubcal: decode: unknown option '--frobnicate' (see zubcal decode --help)\n"},
        {{"decode", image, "--plugin", "dw9763"},
         "zubcal: --plugin dw9763: no such plug-in; give dw, otp, or the path of a plug-in file "
         "(.so)\n"},
        {{"verify", image, "--plugin", "eeprom"},
         "zubcal: --plugin eeprom: not a plug-in whose reading verify knows; give dw, otp, or "
         "the path of either's file\n"},
        {{"decode", image, "--plugin", (tmp / "notes.txt").string()}, ""},
    };
    // The trace prints the arguments of the failing case, as all cases share the same few checks.
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto run = run_zubcal(c.args);
        EXPECT_EQ(run.exitCode, 2);
        // An empty err marks the case whose message can't be written out in full beforehand: it
        // holds the temporary path and the loader's own reason.
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err);
        } else {
            // A file that does not load is named as given, never by the
            // private copy the loader was handed.
            EXPECT_EQ(run.err.find("/proc/self/fd"), std::string::npos) << run.err;
            // Only the path and the fixed words after it are required; the reason that follows is
            // left open.
            EXPECT_NE(run.err.find((tmp / "notes.txt").string() + ": cannot load: "),
                      std::string::npos)
                << run.err;
        }
    }
}

// Upper and mixed case must both reach the otp plug-in, in decode as well as in verify, since each
// command takes the option.
TEST(Usage, PluginNamesInAnyCaseAndShortVersion) {
    const std::string image = sample_image("otp_good").string();
    for (const char *name : {"OTP", "Otp"}) {
        EXPECT_EQ(run_zubcal({"decode", image, "--plugin", name}).exitCode, 0) << name;
        EXPECT_EQ(run_zubcal({"verify", image, "--plugin", name}).exitCode, 0) << name;
    }
    // Only the leading word is fixed, so a new version number needs no change here. The short
    // option is then held to the same text as the long one.
    const auto version = run_zubcal({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.starts_with("zubcal ")) << version.out;
    EXPECT_EQ(run_zubcal({"-V"}).out, version.out);
}

}  // namespace
