// The fuzz target of zub_s5k4h7_otp_eeprom: its seed images and its rules: the decoders never clear
// their record (the white-balance decoder only its dataValid), and the page each kind of decoder
// uses is chosen once per instance.
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "kind_fuzzing.h"

namespace zubcal::fuzz {
namespace {

// The span covers exactly the bytes of one member inside the raw record, so the fill checks can
// judge single fields without building a typed object first.
template <class Record, class Field>
std::span<const uint8_t> field(std::span<const uint8_t> record, Field Record::*member) {
    const Record *r = nullptr;
    const auto offset = reinterpret_cast<size_t>(&(r->*member));
    return record.subspan(offset, sizeof(Field));
}

// A call byte picks its entry by position: with three decoders there are five slots, so byte 7
// gives 7 % 5 = 2, the Lsc entry, while 3 is the status report and 4 the entry point.
// UNKNOWN_FAILURE belongs in each code set because decode() demands it for a wrong size; the
// closing true makes the same code a finding when the size is right.
constexpr Decoder kDecoders[] = {
    {Slot::Mnf, "format_mnf_data", sizeof(MnfData), &CalStatus::mnfStatus,
     codes_of({OK, CRC_FAILURE, UNKNOWN_FAILURE}), true},
    {Slot::Wb, "format_wbdata", sizeof(WBData), &CalStatus::wbStatus,
     codes_of({OK, CRC_FAILURE, LIMIT_FAILURE, UNKNOWN_FAILURE}), true},
    {Slot::Lsc, "format_lsc", sizeof(LSCData), &CalStatus::lsStatus,
     codes_of({OK, CRC_FAILURE, UNKNOWN_FAILURE}), true},
};

// What the calls so far say about one page choice.
enum class Choice { Unknown, PageFound, NoPage };

// PluginFuzzer calls freshInstance() when it loads or restores the library, checkTable() after an
// entry point call and checkCall() after a decoder call that had both image and record. Calls with
// a null argument bypass checkCall(), so they don't move the page choices.
class OtpRules : public PluginRules {
  public:
    PluginKind kind() const override { return PluginKind::S5k4h7Otp; }
    std::span<const Decoder> decoders() const override { return kDecoders; }
    // The status words outside the three decoders' own; report() requires them to stay
    // NOT_AVAILABLE.
    bool unusedWord(int32_t CalStatus::*w) const override {
        return w != &CalStatus::mnfStatus && w != &CalStatus::wbStatus && w != &CalStatus::lsStatus;
    }
    // The table was filled with pattern before the entry point ran. Bytes 0-3, 12-15, 40-47 and
    // 56-63 must still hold it afterwards. Entry calls picked by the input use the complement of
    // the first fill, so a stray write that matches one pattern shows under the other.
    void checkTable(const EEPROMLibraryAPIs &t, uint8_t pattern) const override {
        require(t.pluginWord1 == 1 && t.pluginWord2 == 0, "table words 1 and 2");
        require(t.format_lsc && t.format_wbdata && t.format_mnf_data && t.get_cal_status,
                "a slot of the table is null");
        require(t.format_afc == nullptr && t.hostSlot6 == nullptr,
                "the auto-focus slot or the slot at byte 48 is not null");
        const auto *b = reinterpret_cast<const uint8_t *>(&t);
        require(all_bytes({b, 4}, pattern) && all_bytes({b + 12, 4}, pattern) &&
                    all_bytes({b + 40, 8}, pattern) && all_bytes({b + 56, 8}, pattern),
                "the entry point wrote a byte of the host's");
    }
    // With false, runDecoder() skips its second call on a complemented fill: bytes the decoder
    // leaves alone would differ between the two records.
    bool clearsRecords() const override { return false; }
    void seal(std::vector<uint8_t> &image) const override {
        image = OtpImageBuilder(image).seal().image();
    }
    // Must go together with the restored library state. A leftover PageFound would turn a rightful
    // CRC_FAILURE on the next image into a finding.
    void freshInstance() override { info_ = lsc_ = Choice::Unknown; }

    void checkCall(const Call &c) override {
        // A wrong size has to report UNKNOWN_FAILURE, which says nothing about pages and would
        // break the NoPage rule in followChoice(). The record checks below still apply to such a
        // call.
        if (c.sizeRight) {
            followChoice(c);
        }
        switch (c.decoder.slot) {
            case Slot::Mnf:
                checkMnf(c);
                break;
            case Slot::Wb:
                checkWb(c);
                break;
            case Slot::Lsc:
                checkLsc(c);
                break;
            default:
                break;
        }
    }

  private:
    // The first search decides for the life of the instance: once a page was
    // found every later call finds it, and once none was, none ever is.
    void followChoice(const Call &c) {
        // Mnf and Wb share one choice and Lsc has its own, so a page found by format_mnf_data
        // binds format_wbdata too.
        Choice &choice = c.decoder.slot == Slot::Lsc ? lsc_ : info_;
        // LIMIT_FAILURE counts as found, since values can only be judged once a page has been
        // chosen.
        const bool found = c.status == OK || c.status == LIMIT_FAILURE;
        // Only the white-balance decoder has a CRC failure of its own.
        const bool none = c.status == CRC_FAILURE && c.decoder.slot != Slot::Wb;
        if (found) {
            require(choice != Choice::NoPage, c.decoder.name,
                    " found a page after the search had found none");
            choice = Choice::PageFound;
        }
        if (none) {
            require(choice != Choice::PageFound, c.decoder.name,
                    " found no page after the search had found one");
            choice = Choice::NoPage;
        }
        // Wb never sets NoPage itself but is held to it: once Mnf has reported CRC_FAILURE, Wb
        // must report the same until the next fresh instance.
        if (choice == Choice::NoPage) {
            require(c.status == CRC_FAILURE, c.decoder.name, " reported ", c.status,
                    " although no page is valid");
        }
    }

    void checkMnf(const Call &c) {
        if (c.status != OK) {
            require(all_bytes(c.record, c.fill), "format_mnf_data failed with ", c.status,
                    " but wrote its record");
            return;
        }
        // These two members keep the fill even when the call succeeds.
        require(all_bytes(field(c.record, &MnfData::actuatorId), c.fill) &&
                    all_bytes(field(c.record, &MnfData::reserved), c.fill),
                "format_mnf_data wrote actuatorId or reserved");
        // The braced list compiles only while the eight members share one array type; a text field
        // of another length needs its own check.
        for (auto member : {&MnfData::integrator, &MnfData::serialNumber, &MnfData::tableRevision,
                            &MnfData::partNumber, &MnfData::lensId, &MnfData::factoryId,
                            &MnfData::manufactureLine, &MnfData::manufactureDate}) {
            require(terminated(field(c.record, member)),
                    "format_mnf_data left a text field without a terminating NUL");
        }
    }

    void checkWb(const Call &c) {
        WBData r;
        std::memcpy(&r, c.record.data(), sizeof r);
        if (c.status != OK) {
            require(r.dataValid == 0, "format_wbdata failed with ", c.status, " but dataValid is ",
                    r.dataValid);
            // dataValid takes the first four bytes and is cleared on failure, so the untouched
            // part starts at offset 4.
            require(all_bytes(c.record.subspan(4), c.fill), "format_wbdata failed with ", c.status,
                    " but wrote past dataValid");
            return;
        }
        require(r.dataValid == 1 && r.presetCode == 3, "WBData dataValid ", r.dataValid,
                " presetCode ", r.presetCode);
        // Twelve bytes are three floats; a division by zero would show here as infinity or NaN.
        require(finite_floats(c.record.subspan(offsetof(WBData, rOverG), 12)),
                "WBData holds a quotient that is not a finite number: ", r.rOverG, " ", r.bOverG,
                " ", r.grOverGb);
        require(all_bytes(field(c.record, &WBData::reserved), c.fill),
                "format_wbdata wrote its reserved bytes");
    }

    void checkLsc(const Call &c) {
        if (c.status != OK) {
            require(all_bytes(c.record, c.fill), "format_lsc failed with ", c.status,
                    " but wrote its record");
            return;
        }
        LSCData r;
        std::memcpy(&r, c.record.data(), sizeof r);
        require(r.dataValid == 1 && r.presetCode == 3 && r.tableSize == LSC_TABLE_ENTRIES,
                "LSCData header");
        require(all_bytes(field(c.record, &LSCData::reserved0), c.fill) &&
                    all_bytes(field(c.record, &LSCData::reserved1), c.fill),
                "format_lsc wrote its reserved bytes");
        const auto tables = field(c.record, &LSCData::gainTables);
        for (size_t i = 0; i < tables.size(); i += 4) {
            float g;
            std::memcpy(&g, tables.data() + i, 4);
            // The range test comes first because converting a negative or too large float to
            // uint32_t is undefined, and NaN fails it as well. A gain of 1023.5 becomes 1023 and
            // is refused.
            require(g >= 0.0f && g <= 65535.0f && g == static_cast<float>(static_cast<uint32_t>(g)),
                    "LSCData gain ", g, " is no 16-bit value");
        }
    }

    Choice info_ = Choice::Unknown;
    Choice lsc_ = Choice::Unknown;
};

}  // namespace

namespace s5k4h7_otp {

namespace {

// Pages 1 and 2 of both kinds hold a copy of page 0, so that the search has
// somewhere to go when fuzzing breaks page 0.
OtpImageBuilder otp_good() {
    OtpImageBuilder b = OtpImageBuilder::example();
    auto bytes = b.bytes();
    for (auto kind : {OtpPageKind::Info, OtpPageKind::Lsc}) {
        const auto &t = otp_page_table(kind);
        for (size_t page = 1; page < kOtpPageCount; ++page) {
            std::copy_n(bytes.begin() + t.offset(0), t.stride, bytes.begin() + t.offset(page));
        }
    }
    return b.seal();
}

}  // namespace

Images seed_images() {
    Images images;
    // Each image starts from a new good one, and sealing follows the change so that the edited
    // fields are covered.
    auto add = [&](const std::string &name, const std::function<void(OtpImageBuilder &)> &change) {
        OtpImageBuilder b = otp_good();
        change(b);
        b.seal();
        images.emplace_back(name, b.image());
    };
    // Keep this one first: make_fuzz_seeds builds its wrong-size, property and null-argument seeds
    // from the front image.
    add("good", [](OtpImageBuilder &) {});
    add("page-2", [](OtpImageBuilder &b) {
        b.setInfoFlag(0, 0).setInfoFlag(1, 0x41).setLscFlag(0, 0).setLscFlag(1, 0);
    });
    // With no flag left on any page of either kind, both choices can reach NoPage.
    add("no-page", [](OtpImageBuilder &b) {
        for (size_t page = 0; page < kOtpPageCount; ++page) {
            b.setInfoFlag(page, 0).setLscFlag(page, 0);
        }
    });
    add("wb-off-limits", [](OtpImageBuilder &b) { b.setWbUnit(0, {0x1000, 0x2666, 0x4010}); });
    add("wb-golden-zero", [](OtpImageBuilder &b) { b.setWbGolden(0, {0x2000, 0x2800, 0}); });
    add("mnf-unknown-ids", [](OtpImageBuilder &b) { b.setLensId(0, 0x77).setIntegrator(0, "SE"); });
    {
        // The white-balance CRC of the chosen page broken, the page kept.
        OtpImageBuilder b = otp_good();
        // Done without add(), whose closing seal would come after the damage. XOR with 0xFF
        // changes the byte whatever it held.
        b.bytes()[OtpImageBuilder::pageOffset(OtpPageKind::Info, 0, 60)] ^= 0xFF;
        images.emplace_back("wb-crc", b.image());
    }
    return images;
}

PluginRules &rules() {
    // One object serves the whole process, so its page choices carry over from input to input
    // until freshInstance().
    static OtpRules rules;
    return rules;
}

}  // namespace s5k4h7_otp
}  // namespace zubcal::fuzz
