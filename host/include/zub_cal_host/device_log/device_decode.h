// What a device's log says about one decode: one load of a plug-in and the
// run of its decoders on one device, told apart by process, thread and time.
// Everything is rebuilt from the lines the plug-ins write under "ZUB_CAL",
// following each decoder's course line by line. A word's verdict is only
// ever what a line of the plug-in says (the factory report, else the
// decoder's deciding line); what the capture does not hold is unfinished,
// never OK. Text and JSON render these structs.
#pragma once

#include <zub_cal_host/device_log/log_record.h>
#include <zub_cal_host/kinds/kind_log.h>
#include <zub_cal_host/load/plugin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zubcal {

// The decoders, numbered as the status words they write.
inline constexpr size_t kStatusWordCount = 8;

// One CRC line, placed in its block.
struct LoggedCrc {
    std::string
        block;      // "mnf", "af", "wb", "lsc", "pdaf_gain", "pdaf_dcc", "info_page", "lsc_page"
    int page = -1;  // the page index, for a page-search CRC
    uint32_t length = 0;  // bytes the CRC covers
    uint32_t reference = 0;
    uint32_t computed = 0;
    uint32_t reverse = 0;
    bool matches = false;
};

// The search for the first intact page of one kind (once per load).
struct PageSearch {
    std::vector<LoggedCrc> pages;  // in the order examined
    std::optional<int> chosen;     // the page used; empty when none was valid
    bool earlier = false;          // chosen by an earlier call of this load: no lines
    bool beforeCapture = false;    // and that call's lines are not in the capture
};

struct WbValues {
    std::optional<std::array<double, 3>> unit, golden, quotients;  // R/G, B/G, Gr/Gb
    std::optional<std::array<double, 4>> limits;                   // R/G min, max, B/G min, max
};

struct AfValues {
    int infinity = 0;
    int macro = 0;
};

struct PdafValues {
    std::array<unsigned, 3> modes{};          // DCC mode, gain mode, orientation
    std::optional<std::array<int, 6>> sizes;  // version, map w, h, dcc w, h, factor
};

struct DumpRecord {
    std::string path;  // on the device
    bool written = false;
};

struct DecoderCall {
    std::optional<Decoder> decoder;  // empty: a size refusal that names no decoder
    std::optional<int32_t> status;   // empty: the log ends before the line that decides it
    bool statusFromReport = false;   // placed by the factory report line
    std::optional<uint32_t> sizeReceived;
    std::optional<uint32_t> sizeExpected;
    std::vector<LoggedCrc> crcs;
    std::optional<PageSearch> pageSearch;
    std::optional<WbValues> wb;
    std::optional<AfValues> af;
    std::optional<PdafValues> pdaf;
    std::string serialNumber;
    std::vector<std::string> warnings;  // identifiers the tables lack, fields that did not fit
    std::vector<DumpRecord> dumps;
    bool finished = false;
    // The status came from a line after which the plug-in may still log the
    // line that changes it ("af values" before "Invalid values"): it holds
    // only once a later line of the thread shows the call returned.
    bool tentative = false;
    std::string unfinished;  // why the call is told unfinished, in words
    int lscLines = 0;
};

// Where a status word's verdict comes from.
enum class VerdictSource {
    NotInLog,       // no line of the plug-in decides it
    DecoderLine,    // the decoder's own deciding line
    FactoryReport,  // the factory report line: the plug-in's word on all eight
};

struct WordVerdict {
    std::optional<int32_t> status;
    VerdictSource source = VerdictSource::NotInLog;
};

// A decode is all OK only when the plug-in's own lines say every block it
// decoded is OK; one the log does not finish is never OK.
enum class DecodeOutcome { AllOk, Failed, Unfinished };

struct Explanation {
    std::string block;     // "wb", "lsc", ...; "report" for the cross-check
    std::string text;      // in words
    std::string evidence;  // the values it rests on
};

struct DeviceDecode {
    std::string source;  // the capture's file name as text
    // None until a line of the decode names its plug-in; every decode told
    // has one.
    std::optional<PluginKind> plugin;
    int pid = -1;
    int tid = -1;
    std::string firstTime, lastTime;
    std::vector<DecoderCall> calls;
    // The words as this decode's lines set them (empty: no line of its decoder).
    std::array<std::optional<int32_t>, kStatusWordCount> words{};
    std::optional<std::array<int32_t, kStatusWordCount>> reported;  // the factory report line
    // Each word's verdict: the factory report's when the decode has one,
    // else the decoder's own deciding line, else not in the log.
    std::array<WordVerdict, kStatusWordCount> verdicts{};
    // What the log cannot tell about this decode (lines of two decodes
    // mixed, a line that fits two decodes): each keeps it from being OK.
    std::vector<std::string> doubts;
    std::vector<Explanation> explanations;
    size_t strayLines = 0;  // lines of ours that fit no decoder's course
    // The plug-in's decoders whose words the factory report gives as
    // NOT_AVAILABLE: they had not run when the report was made (its status
    // slot was called before them), so the report proves nothing of them.
    std::vector<Decoder> notRun;
    // The first time of the decode of the same process and thread that
    // ended just before this one, within a pause, with no line of a reload
    // between: as far as the log shows, the same load (a decoder called
    // again, or the report asked for between calls). Empty when not so.
    std::string sameLoadAs;

    DecodeOutcome outcome() const;
    bool allOk() const { return outcome() == DecodeOutcome::AllOk; }
};

std::string_view outcome_name(DecodeOutcome outcome);  // "all OK", "FAILED", "UNFINISHED"
std::string_view verdict_source_name(VerdictSource source);

// Two runs of one thread further apart than this are two decodes.
inline constexpr double kDecodePauseSeconds = 10.0;

// Reads a capture line by line and hands over each decode once its last line
// has been read: at its factory report line, when its process starts another
// run, after a pause, or at the end of the input. Memory holds the decodes
// still open, nothing more.
class DeviceLogReader {
  public:
    using Sink = std::function<void(DeviceDecode &&)>;
    DeviceLogReader(std::string source, Sink sink);
    ~DeviceLogReader();
    DeviceLogReader(const DeviceLogReader &) = delete;
    DeviceLogReader &operator=(const DeviceLogReader &) = delete;

    // Any piece of the capture; lines may be split across pieces.
    void feed(std::string_view bytes);
    // A live capture has been quiet for kDecodePauseSeconds: every open
    // decode is over, as that pause between its lines would have ended it.
    // A line cut by the pause is kept for the piece that ends it.
    void pause();
    // The end of the input: the last line and every open decode.
    void finish();

    // A live capture: the clock (any steady seconds) at which the pieces fed
    // from now on arrived. Each decode is over once it has been quiet for
    // kDecodePauseSeconds of its own, however busy the stream is with
    // other decodes: close_quiet() hands over those that have, and
    // quiet_deadline() says when the next open one will have.
    void set_arrival(double clockSeconds) { arrival_ = clockSeconds; }
    std::optional<double> quiet_deadline() const;
    void close_quiet(double clockSeconds);

    size_t garbledLines() const { return garbled_; }
    // Lines whose tag is ours but for its case ("zub_cal"): not the
    // plug-ins' (they log "ZUB_CAL"), so not read, but counted and said.
    size_t lookAlikeLines() const { return lookAlike_; }
    const std::string &lookAlikeTag() const { return lookAlikeTag_; }
    size_t calLines() const { return calLines_; }
    // The device's serial number, when a bug report carries it.
    const std::string &deviceSerial() const { return deviceSerial_; }
    // What the input is when it held no line of ours and is no log at all
    // ("empty", "a PNG image", "binary data"); empty for text.
    std::string notALog() const;

  private:
    struct Open;
    struct Process;
    class Utf16;
    void scan(std::string_view bytes);
    void reach(std::string_view bytes);
    // Lines of other tags, looked at only while an open decode waits for
    // the capture to show it went on: their times, and where their section
    // of a bug report ends.
    void watch(std::string_view lines);
    void section_ended();
    // logd's note that it expired lines of a process: the open decodes of
    // that process may have lost lines.
    void expired(std::string_view text);
    void lost_lines(int pid, double seconds, const std::string &what);
    void look_back(const DeviceLogRecord &rec);
    void continued(Open &open, const DeviceLogRecord &rec);
    void update_watching();
    void look_alike(std::string_view text);
    void repeat_collapsed(std::string_view text, std::string_view same);
    void line(std::string_view text);
    void record(DeviceLogRecord &&record);
    // What the log shows at a decode's end.
    enum class End {
        Returned,  // a later line of its thread: its last call returned
        WentOn,    // a later line of its section, none of its thread
        Cut,       // the capture or its section ends within a pause of it
        Quiet,     // a live stream went quiet: told before the log shows it over
    };
    void close(std::pair<int, int> key, End end);
    void close_idle(double now, std::pair<int, int> from);
    void settle(std::pair<int, int> key, size_t first, bool returned);
    void switched(std::pair<int, int> key, PluginKind next);
    Open fresh(const DeviceLogRecord &rec) const;
    Open fresh_like(const Open &open) const;
    static std::pair<int, int> key_of(const DeviceLogRecord &rec);
    std::string source_;
    Sink sink_;
    std::string carry_;           // the start of a line the next piece ends
    bool skipToNewline_ = false;  // within a line too long to be a log line
    uint64_t bytesSeen_ = 0;
    bool longMessageNext_ = false;
    DeviceLogRecord longHeader_;
    size_t garbled_ = 0;
    size_t lookAlike_ = 0;
    std::string lookAlikeTag_;  // the first one seen, for saying which
    size_t calLines_ = 0;
    std::string deviceSerial_;
    std::map<std::pair<int, int>, Open> open_;
    std::map<std::pair<int, PluginKind>, Process> processes_;
    std::string pendingDoubt_;
    std::optional<DeviceLogRecord> lastLong_;  // the long-form record just read, for a collapse
    double arrival_ = 0;
    std::unique_ptr<Utf16> utf16_;  // the input is UTF-16
    std::string sample_;
    std::string_view previous_;
    bool sawLogLine_ = false;             // a line of some log form, with its time
    std::optional<double> captureStart_;  // the time of its first line
    bool watching_ = false;               // an open decode waits for a later line of its section
    std::optional<DeviceLogRecord> chattyHeader_;  // a long-form chatty header, its message next
    std::string_view before_;                      // the piece's bytes before the line being read
    size_t startProbe_ = size_t{8} << 20;          // bytes looked at for the first time
    // Threads whose decode was told because a live stream went quiet: the
    // log time and text of its last line, for the lines that continue it.
    std::map<std::pair<int, int>, std::pair<double, std::string>> toldQuiet_;
    std::set<std::pair<int, int>> keysSeen_;  // threads that closed a decode
    struct Told {
        PluginKind plugin;
        double lastSeconds;
        std::string firstTime;
    };
    std::map<std::pair<int, int>, Told> lastTold_;  // each thread's decode told last
};

// The explanations of a finished decode, in the system's own terms.
std::vector<Explanation> explain_decode(const DeviceDecode &decode);

// The population a failed CRC's values place the module in, where they
// name one: "reads as erased (0xFF)", "reads as zero", "lsc reference never
// written (0xffff)"; empty for damage of its own.
std::string crc_population(const LoggedCrc &crc);

// CRC-16 values of a block of `length` bytes all equal to `fill`: the plain
// (CRC-16/UMTS) and the reverse (CRC-16/ARC) value, as the plug-ins compute.
std::pair<uint16_t, uint16_t> filled_block_crcs(uint8_t fill, uint32_t length);

std::string_view decoder_name(Decoder decoder);  // "mnf", "wb", "af", "lsc", "pdaf"
std::string_view status_word_name(size_t word);  // "mnfStatus", ...

}  // namespace zubcal
