// Follows each decoder's course through its log lines. Lines that name no
// decoder (the CRC check, the size check, the dump writers) wait until the
// decoder line that follows them says whose they were: each decoder's first
// own line comes right after the shared lines it caused, in a fixed order,
// and it claims exactly the lines its course logs before it. What is left
// over belongs to the call before; a held CRC left over is a call of the
// decoder that logs it alone (LogKindOps::heldCrcAlone) only once a later
// line of the thread shows that call returned.
#include <iconv.h>
#include <zub_cal_host/device_log/device_decode.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <variant>

namespace zubcal {
namespace {

// The line of a bug report's properties that names the device.
constexpr std::string_view kSerialProperty = "[ro.serialno]: [";
constexpr size_t kLongestLine = size_t{1} << 20;
// A bug report's properties come in its first sections; past this the log
// is searched for our tag alone.
constexpr uint64_t kSerialWithin = uint64_t{64} << 20;
std::string without_colors(std::string_view text);

// The time at the start of a line of any tag, colours and all.
bool line_time(std::string_view line, double &seconds) {
    if (line.starts_with('\x1b')) return parse_log_time(without_colors(line), seconds);
    return parse_log_time(line, seconds);
}

// Seconds from `then` to `now`. A capture without the year numbers days
// from the year's start, so New Year's midnight goes back a year.
double elapsed(double then, double now) {
    constexpr double kYear = 365 * 86400.0;
    double gap = now - then;
    if (gap < -kYear / 2)
        gap += std::abs(gap + kYear) < std::abs(gap + kYear + 86400) ? kYear : kYear + 86400;
    return gap;
}

// The first bytes of the input, kept to say what an input without our lines is.
constexpr size_t kSampleBytes = 512;

// Where our tag is in `bytes` from `from`, or npos. Upper-case Z is rare in
// logs, so looking for it first is faster than a general search.
size_t find_tag(std::string_view bytes, size_t from) {
    const char *data = bytes.data();
    const char *end = data + bytes.size();
    for (const char *at = data + from; at < end;) {
        const void *z = memchr(at, 'Z', static_cast<size_t>(end - at));
        if (z == nullptr) break;
        const char *hit = static_cast<const char *>(z);
        if (static_cast<size_t>(end - hit) >= kCalLogTag.size() &&
            memcmp(hit, kCalLogTag.data(), kCalLogTag.size()) == 0) {
            return static_cast<size_t>(hit - data);
        }
        at = hit + 1;
    }
    return std::string_view::npos;
}
// Where a word of our tag's letters in another case ("zub_cal", "Zub_Cal")
// is in `bytes` from `from`, or npos. Its underscore is searched for, then
// the letters around it: a pass at the speed of memchr.
size_t find_look_alike(std::string_view bytes, size_t from) {
    const char *data = bytes.data();
    const char *end = data + bytes.size();
    const auto is = [](char c, char lower) { return (c | 0x20) == lower; };
    for (const char *at = data + from + 3; at < end;) {
        const void *found = memchr(at, '_', static_cast<size_t>(end - at));
        if (found == nullptr) break;
        const char *u = static_cast<const char *>(found);
        if (end - u >= 4 && is(u[1], 'c') && is(u[2], 'a') && is(u[3], 'l') && is(u[-1], 'b') &&
            is(u[-2], 'u') && is(u[-3], 'z') && memcmp(u - 3, kCalLogTag.data(), 7) != 0) {
            return static_cast<size_t>(u - 3 - data);
        }
        at = u + 1;
    }
    return std::string_view::npos;
}

// A doubt is said once a decode: the same cause met again (the threads
// switching back and forth) adds nothing.
void add_doubt(DeviceDecode &decode, const std::string &doubt) {
    if (std::find(decode.doubts.begin(), decode.doubts.end(), doubt) == decode.doubts.end()) {
        decode.doubts.push_back(doubt);
    }
}

// The longest lens-shading table any kind logs line by line: logd's count
// of identical lines is believed up to a few of them.
constexpr int longest_lsc_table() {
    int longest = 0;
    for (const KindOps *kind : kKindOps) longest = std::max(longest, kind->log.lscTableLines);
    return longest;
}
constexpr int kLongestLscTable = longest_lsc_table();

using Role = LogRole;

struct Routine {
    std::string_view name;
    std::optional<PluginKind> plugin;  // empty: shared by every plug-in
    Role role;
    Decoder decoder = Decoder::Mnf;
};

// Every kind's routines, then those every plug-in shares.
std::vector<Routine> all_routines() {
    std::vector<Routine> routines;
    for (const KindOps *kind : kKindOps) {
        for (const LogRoutine &r : kind->log.routines) {
            routines.push_back({r.name, kind->log.kind, r.role, r.decoder});
        }
    }
    routines.push_back({"check_crc16", std::nullopt, Role::Crc});
    routines.push_back({"is_buf_size_valid", std::nullopt, Role::Size});
    return routines;
}

const std::vector<Routine> kRoutines = all_routines();

// A null result makes record() count the line as garbled.
const Routine *find_routine(std::string_view name) {
    for (const Routine &routine : kRoutines) {
        if (routine.name == name) return &routine;
    }
    return nullptr;
}

struct DumpLine {
    Decoder decoder;  // the decoder that writes the dump (its routine's)
    bool start = false, end = false;
    std::optional<DumpRecord> result;
};

struct SizeLine {
    uint32_t received = 0;
    uint32_t expected = 0;
};

using Pending = std::variant<LoggedCrc, SizeLine, DumpLine>;

bool starts(std::string_view text, std::string_view head) { return text.starts_with(head); }

// Accepts a CRC line only if it is complete and agrees with itself; `crc` is untouched on failure.
bool parse_crc(std::string_view text, LoggedCrc &crc) {
    // sscanf needs a terminating null, which a string_view does not promise, hence the copy.
    const std::string s(text);
    unsigned reference = 0, computed = 0, reverse = 0;
    int matches = -1;
    char tail = 0;
    // The trailing %c catches leftovers: a well-formed line yields exactly 4 conversions, while
    // "matches? 1x" yields 5 and is refused. A cut line that ends before the verdict yields fewer
    // than 4.
    if (std::sscanf(s.c_str(), "REF_CRC 0x%x CALC CRC 0x%x CALC Reverse CRC 0x%x matches? %d%c",
                    &reference, &computed, &reverse, &matches, &tail) != 4 ||
        (matches != 0 && matches != 1) || computed > 0xffff || reverse > 0xffff) {
        return false;
    }
    // A cut line may still scan; the verdict must be the one the values give.
    if ((matches == 1) != (reference == computed || reference == reverse)) return false;
    crc.reference = reference;
    crc.computed = computed;
    crc.reverse = reverse;
    crc.matches = matches == 1;
    return true;
}

// `size` is written only after the whole text has matched, so a refused line leaves it alone.
bool parse_size(std::string_view text, SizeLine &size) {
    const std::string s(text);
    unsigned received = 0, expected = 0;
    char dot = 0;
    // The full stop must be read too. A line cut inside the last number, such as "Expected 12" out
    // of "Expected 1234.", gives 2 conversions and is refused, so a shortened number is never used
    // to choose the plug-in.
    if (std::sscanf(s.c_str(), "Invalid buffer size %u. Expected %u%c", &received, &expected,
                    &dot) != 3 ||
        dot != '.') {
        return false;
    }
    size.received = received;
    size.expected = expected;
    return true;
}

bool parse_dump(std::string_view text, DumpLine &dump) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // The offsets 11 and 23 below are the lengths of the matched heads, so the rest of the text is
    // the file name. The flag in DumpRecord is true for a file being written and false for one
    // that could not be opened.
    if (text == "start writing file") {
        dump.start = true;
    } else if (text == "end writing file") {
        dump.end = true;
    } else if (starts(text, "Writing to ")) {
        dump.result = DumpRecord{std::string(text.substr(11)), true};
    } else if (starts(text, "Cannot open file name: ")) {
        dump.result = DumpRecord{std::string(text.substr(23)), false};
    } else {
        return false;
    }
    return true;
}

// All or nothing: one missing key or unknown status text gives nullopt, which record() counts as a
// stray line.
std::optional<std::array<int32_t, kStatusWordCount>> parse_report(std::string_view text) {
    if (!starts(text, "[FACTORY] [ZUB_CALIBRATION] ")) return std::nullopt;
    std::array<int32_t, kStatusWordCount> words{};
    size_t from = 0;
    for (size_t i = 0; i < kStatusWordCount; ++i) {
        const std::string key = std::string(status_word_name(i)) + ":";
        // The search starts where the previous value ended, so the words must appear in the order
        // of their indexes. The key includes the colon to avoid matching a bare name.
        const size_t at = text.find(key, from);
        if (at == std::string_view::npos) return std::nullopt;
        size_t begin = at + key.size();
        while (begin < text.size() && text[begin] == ' ') ++begin;
        size_t end = text.find(';', begin);
        // The last value may lack its semicolon; it then runs to the end of the text.
        if (end == std::string_view::npos) end = text.size();
        const auto code = status_code(text.substr(begin, end - begin));
        if (!code) return std::nullopt;
        words[i] = *code;
        from = end;
    }
    return words;
}

// `format` must hold exactly `count` conversions, all of them %lf. A partly matched line returns
// false even though some of `values` have been written.
bool scan_doubles(std::string_view text, const char *format, double *values, int count) {
    const std::string s(text);
    int got = 0;
    switch (count) {
        case 3:
            got = std::sscanf(s.c_str(), format, &values[0], &values[1], &values[2]);
            break;
        case 4:
            got = std::sscanf(s.c_str(), format, &values[0], &values[1], &values[2], &values[3]);
            break;
        default:
            break;
    }
    return got == count;
}

// Gives all three ratios or none, so a cut line never leaves a mix of read values and zeros.
std::optional<std::array<double, 3>> ratios(std::string_view text, const char *format) {
    std::array<double, 3> v{};
    if (!scan_doubles(text, format, v.data(), 3)) return std::nullopt;
    return v;
}

// The values a decoder's line carries: the lines every plug-in's
// manufacturing text writes, then the kind's own (LogKindOps::valueLines).
void take_values(DecoderCall &call, PluginKind plugin, std::string_view text) {
    if (starts(text, "serialNumber=")) {
        call.serialNumber = std::string(text.substr(13));
        return;
    }
    if (starts(text, "unknown ") || starts(text, "failed to fill")) {
        call.warnings.emplace_back(text);
        return;
    }
    const LogKindOps &log = kind_ops(plugin).log;
    const auto line = std::find_if(log.valueLines.begin(), log.valueLines.end(),
                                   [&](const ValueLine &v) { return starts(text, v.head); });
    if (line == log.valueLines.end()) return;
    const std::string s(text);
    switch (line->value) {
        case LogValue::AfPositions: {
            AfValues af;
            if (std::sscanf(s.c_str(), line->format, &af.infinity, &af.macro) == 2) call.af = af;
            break;
        }
        case LogValue::WbUnit:
            call.wb.emplace().unit = ratios(text, line->format);
            break;
        case LogValue::WbLimits: {
            std::array<double, 4> v{};
            if (call.wb && scan_doubles(text, line->format, v.data(), 4)) call.wb->limits = v;
            break;
        }
        case LogValue::WbGolden:
            if (call.wb) call.wb->golden = ratios(text, line->format);
            break;
        case LogValue::WbQuotients:
            if (call.wb) call.wb->quotients = ratios(text, line->format);
            break;
        case LogValue::PdafModes: {
            PdafValues pdaf;
            if (std::sscanf(s.c_str(), line->format, &pdaf.modes[0], &pdaf.modes[1],
                            &pdaf.modes[2]) == 3) {
                call.pdaf = pdaf;
            }
            break;
        }
        case LogValue::PdafSizes: {
            std::array<int, 6> v{};
            if (call.pdaf && std::sscanf(s.c_str(), line->format, &v[0], &v[1], &v[2], &v[3], &v[4],
                                         &v[5]) == 6) {
                call.pdaf->sizes = v;
            }
            break;
        }
        case LogValue::LscEntry:
            ++call.lscLines;
            call.finished = call.lscLines >= log.lscTableLines;
            if (call.finished) call.status = 0;
            break;
    }
}

LoggedCrc placed(LoggedCrc crc, const LogBlock &block, int page = -1) {
    crc.block = block.name;
    crc.length = block.length;
    crc.page = page;
    return crc;
}

// The call a shared line that no decoder line claimed makes on its own, if
// any. `returned`: a later line of the thread shows the call it belongs to
// returned, so a held CRC alone is the call of the kind's decoder whose
// only line on success it is (LogKindOps::heldCrcAlone). A size refusal is UNKNOWN_FAILURE of a
// decoder the line does not name; dump lines are the decoder's that writes
// the dump (LogRoutine::decoder).
std::optional<DecoderCall> call_of_shared_line(PluginKind plugin, const Pending &p, bool returned) {
    DecoderCall call;
    if (const auto *size = std::get_if<SizeLine>(&p)) {
        call.finished = true;
        call.status = 3;
        call.sizeReceived = size->received;
        call.sizeExpected = size->expected;
        return call;
    }
    if (const auto *dump = std::get_if<DumpLine>(&p)) {
        if (!dump->result) return std::nullopt;
        call.decoder = dump->decoder;
        call.dumps.push_back(*dump->result);
        call.unfinished = "the log ends after its dump lines, before its CRC line";
        return call;
    }
    const LoggedCrc &crc = std::get<LoggedCrc>(p);
    if (returned && !crc.matches) {
        // A failed CRC is said with its values, though no line names its block.
        call.crcs.push_back(crc);
        call.unfinished = "a CRC that failed, and no line of the decoder that checked it";
        return call;
    }
    if (returned) {
        const LogKindOps &log = kind_ops(plugin).log;
        if (!log.heldCrcAlone) return std::nullopt;
        call.finished = true;
        call.decoder = *log.heldCrcAlone;
        call.status = 0;
        call.crcs.push_back(placed(crc, log.crcBlock(*log.heldCrcAlone, false)));
        return call;
    }
    call.crcs.push_back(crc);
    call.unfinished = "the log ends after a CRC line, before the line that says whose it was";
    return call;
}

}  // namespace

std::string_view decoder_name(Decoder decoder) {
    switch (decoder) {
        case Decoder::Mnf:
            return "mnf";
        case Decoder::Wb:
            return "wb";
        case Decoder::Af:
            return "af";
        case Decoder::Lsc:
            return "lsc";
        case Decoder::Pdaf:
            return "pdaf";
    }
    return "?";
}

// at() throws std::out_of_range for an index past the table.
std::string_view status_word_name(size_t word) { return kStatusWords.at(word).name; }

DecodeOutcome DeviceDecode::outcome() const {
    const bool failedCall = std::any_of(calls.begin(), calls.end(), [&](const DecoderCall &c) {
        // With a report, the report has the named words' last say.
        return c.status && *c.status > 0 && !c.tentative && (!reported || !c.decoder);
    });
    const bool failedWord = std::any_of(verdicts.begin(), verdicts.end(),
                                        [](const auto &v) { return v.status && *v.status > 0; });
    if (failedCall || failedWord) return DecodeOutcome::Failed;
    // A report made before some of its decoders ran says nothing of them.
    if (!notRun.empty()) return DecodeOutcome::Unfinished;
    const bool open = std::any_of(calls.begin(), calls.end(),
                                  [](const DecoderCall &c) { return !c.status || c.tentative; });
    const bool someOk = std::any_of(verdicts.begin(), verdicts.end(), [](const auto &v) {
        return v.status == 0 && v.source != VerdictSource::NotInLog;
    });
    // The factory report is the plug-in's own word on every word: what the
    // lines leave open, or cannot tell, it settles.
    if (!someOk || (!reported && (open || !doubts.empty()))) return DecodeOutcome::Unfinished;
    return DecodeOutcome::AllOk;
}

std::string_view outcome_name(DecodeOutcome outcome) {
    switch (outcome) {
        case DecodeOutcome::AllOk:
            return "all OK";
        case DecodeOutcome::Failed:
            return "FAILED";
        case DecodeOutcome::Unfinished:
            return "UNFINISHED";
    }
    return "?";
}

std::string_view verdict_source_name(VerdictSource source) {
    switch (source) {
        case VerdictSource::NotInLog:
            return "not in the log";
        case VerdictSource::DecoderLine:
            return "decoder's line";
        case VerdictSource::FactoryReport:
            return "factory report";
    }
    return "?";
}

// What a load's page searches chose, one per search of its kind
// (LogKindOps::pageSearches).
struct DeviceLogReader::Process {
    struct Search {
        std::optional<int> chosen;  // the choice of this load, once made
        bool searched = false;
        bool seen = false;  // the search's own lines are in the capture
    };
    std::vector<Search> searches;
};

struct DeviceLogReader::Open {
    DeviceDecode decode;
    std::deque<Pending> pending;
    double firstSeconds = 0, lastSeconds = 0;
    double lastArrival = 0;  // the clock when its last line arrived (a live capture)
    bool timed = false;      // the form carries times
    bool started = false;
    bool follows = false;  // an earlier decode of this thread ended just before it
    // A later line of its own section of the capture, more than a pause
    // after its last: the capture went on past it.
    bool wentOn = false;
    bool lost = false;       // logd said it dropped lines of its process
    bool threadOn = false;   // a later line of its thread, of another tag
    bool lookAlike = false;  // a line tagged like ours but for its case fell within it
};

DeviceLogReader::DeviceLogReader(std::string source, Sink sink)
    : source_(std::move(source)), sink_(std::move(sink)) {}

// Open decodes are not delivered by destruction; finish() has to be called first.
DeviceLogReader::~DeviceLogReader() = default;

// A capture saved as UTF-16 (what Windows PowerShell writes for
// `adb logcat > x.txt`), turned into UTF-8 piece by piece; a character cut
// between two pieces waits for the next.
class DeviceLogReader::Utf16 {
  public:
    explicit Utf16(const char *encoding) : cd_(iconv_open("UTF-8", encoding)) {}
    ~Utf16() {
        if (ok()) iconv_close(cd_);
    }
    Utf16(const Utf16 &) = delete;
    Utf16 &operator=(const Utf16 &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::string convert(std::string_view bytes) {
        carry_.append(bytes);
        std::string out(carry_.size() * 2 + 16, '\0');
        char *in = carry_.data();
        size_t inLeft = carry_.size();
        char *to = out.data();
        size_t toLeft = out.size();
        while (inLeft > 1) {
            if (iconv(cd_, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1)) break;
            if (errno == EINVAL) break;  // cut character: the next piece ends it
            if (errno == EILSEQ) {       // not UTF-16 here: one unit skipped
                in += 2;
                inLeft -= 2;
                if (toLeft > 0) {
                    *to++ = '?';
                    --toLeft;
                }
                continue;
            }
            break;
        }
        out.resize(out.size() - toLeft);
        carry_.erase(0, carry_.size() - inLeft);
        return out;
    }

  private:
    iconv_t cd_;
    std::string carry_;
};

void DeviceLogReader::feed(std::string_view bytes) {
    if (bytesSeen_ == 0 && !utf16_) {
        if (bytes.starts_with("\xff\xfe") || (bytes.size() >= 4 && bytes[0] != 0 && bytes[1] == 0 &&
                                              bytes[2] != 0 && bytes[3] == 0)) {
            utf16_ = std::make_unique<Utf16>("UTF-16LE");
        } else if (bytes.starts_with("\xfe\xff")) {
            utf16_ = std::make_unique<Utf16>("UTF-16BE");
        }
        if (utf16_ && !utf16_->ok()) utf16_.reset();
        if (utf16_ && (bytes[0] == '\xff' || bytes[0] == '\xfe')) {
            bytesSeen_ += 2;
            bytes.remove_prefix(2);
        } else if (bytes.starts_with("\xef\xbb\xbf")) {
            bytesSeen_ += 3;
            bytes.remove_prefix(3);
        }
    }
    if (sample_.size() < kSampleBytes) {
        sample_.append(bytes.substr(0, kSampleBytes - sample_.size()));
    }
    if (utf16_) {
        const size_t size = bytes.size();
        scan(utf16_->convert(bytes));
        bytesSeen_ += size;
        return;
    }
    scan(bytes);
    bytesSeen_ += bytes.size();
}

std::string DeviceLogReader::notALog() const {
    if (calLines_ > 0 || garbled_ > 0) return {};
    if (bytesSeen_ == 0) return "empty";
    if (utf16_) return {};
    static constexpr struct {
        std::string_view magic;
        const char *what;
    } kKinds[] = {{"\x89PNG", "a PNG image"},
                  {"\xff\xd8\xff", "a JPEG image"},
                  {"GIF8", "a GIF image"},
                  {"%PDF", "a PDF document"},
                  {"PK\x03\x04", "a zip archive"},
                  {"\x1f\x8b", "gzip data"},
                  {"\x7f"
                   "ELF",
                   "a program"}};
    for (const auto &kind : kKinds) {
        if (sample_.starts_with(kind.magic)) return kind.what;
    }
    if (sample_.find('\0') != std::string::npos) return "binary data";
    const size_t first = sample_.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && sample_[first] == '{') return "JSON, not a log";
    // Text with no line of any log form (notes, a markdown file): no log.
    if (!sawLogLine_) {
        for (size_t at = 0; at < sample_.size();) {
            size_t end = sample_.find('\n', at);
            if (end == std::string::npos) end = sample_.size();
            const std::string_view text = std::string_view(sample_).substr(at, end - at);
            DeviceLogRecord any;
            if (text.starts_with("== dumpstate") || text.starts_with("------ ") ||
                text.starts_with("--------- beginning of") ||
                parse_any_log_line(without_colors(text), any) != LineKind::Other) {
                return {};
            }
            at = end + 1;
        }
        return "text with no log line in it";
    }
    return {};
}

// Where the capture begins in time, from its first line of any tag: a
// decode is whole only if the capture began before it (and, as watch()
// sees, went on after it).
void DeviceLogReader::reach(std::string_view bytes) {
    if (!captureStart_ && startProbe_ > 0) {
        size_t at = 0;
        while (at < bytes.size() && startProbe_ > 0) {
            size_t end = bytes.find('\n', at);
            if (end == std::string_view::npos) end = bytes.size();
            double seconds = 0;
            if (line_time(bytes.substr(at, end - at), seconds)) {
                captureStart_ = seconds;
                sawLogLine_ = true;
                break;
            }
            startProbe_ -= std::min(startProbe_, end - at + 1);
            at = end + 1;
        }
    }
}

namespace {

// Whether a line ends the capture's evidence for what is open: a bug
// report's next section ("------ EVENT LOG ...", or the duration line that
// closes one) holds another buffer, whose times say nothing of this one;
// dumpstate's line for a logcat it stopped ("*** command 'logcat ...' timed
// out after 10.001s (killing pid 5123)") says the buffer was cut there; a
// buffer's "--------- beginning of main" header begins another run of
// logcat's (two captures appended, or the next boot), so what follows it
// says nothing of a call open before it.
bool ends_section(std::string_view text) {
    if (text.starts_with("------ ") || text.starts_with("--------- beginning of ")) return true;
    return text.starts_with("*** command ") && (text.find("timed out") != std::string_view::npos ||
                                                text.find("kill") != std::string_view::npos);
}

// "uid=1047(cameraserver) provider@2.4-se expire 2 lines": logd dropped
// that many of the process's lines to make room in its buffer.
bool says_expired(std::string_view message) {
    const size_t at = message.find(" expire ");
    if (at == std::string_view::npos) return false;
    const std::string_view rest = message.substr(at + 8);
    size_t count = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
    return error == std::errc() &&
           std::string_view(end, rest.data() + rest.size()).starts_with(" line");
}

}  // namespace

void DeviceLogReader::expired(std::string_view text) {
    std::string plain;
    if (text.starts_with('\x1b')) {
        plain = without_colors(text);
        text = plain;
    }
    DeviceLogRecord rec;
    if (chattyHeader_) {
        rec = std::move(*chattyHeader_);
        chattyHeader_.reset();
        rec.message = std::string(text);
    } else {
        switch (parse_any_log_line(text, rec)) {
            case LineKind::LongHeader:
                if (rec.tag == "chatty") chattyHeader_ = std::move(rec);
                return;
            case LineKind::Record:
                break;
            default:
                return;
        }
    }
    if (rec.tag != "chatty" || !says_expired(rec.message)) return;
    while (!rec.message.empty() && rec.message.back() == '\r') rec.message.pop_back();
    lost_lines(rec.pid, rec.seconds, rec.message);
}

void DeviceLogReader::lost_lines(int pid, double, const std::string &what) {
    for (auto &[key, open] : open_) {
        if (pid >= 0 && open.decode.pid >= 0 && pid != open.decode.pid) continue;
        if (open.lost) continue;
        open.lost = true;
        open.decode.doubts.push_back(
            "logd dropped lines of this process while the decode was "
            "open (\"chatty: " +
            what + "\"): lines of it may be lost");
    }
}

// A decode's first line right after logd dropped lines of its process: its
// first calls may be what was dropped.
void DeviceLogReader::look_back(const DeviceLogRecord &rec) {
    // Searched forward (memmem is far faster than a backward search), the
    // nearest one first.
    constexpr std::string_view kExpire = " expire ";
    std::vector<size_t> found;
    for (size_t from = 0; from < before_.size();) {
        const void *hit =
            memmem(before_.data() + from, before_.size() - from, kExpire.data(), kExpire.size());
        if (hit == nullptr) break;
        found.push_back(static_cast<size_t>(static_cast<const char *>(hit) - before_.data()));
        from = found.back() + 1;
    }
    for (auto hit = found.rbegin(); hit != found.rend(); ++hit) {
        const size_t at = *hit;
        const size_t newline = before_.rfind('\n', at);
        const size_t from = newline == std::string_view::npos ? 0 : newline + 1;
        const size_t end = std::min(before_.find('\n', at), before_.size());
        DeviceLogRecord chatty;
        std::string line = without_colors(before_.substr(from, end - from));
        LineKind kind = parse_any_log_line(line, chatty);
        if (kind == LineKind::Other && from >= 2) {
            // The long form: the header is the line before.
            const size_t header = before_.rfind('\n', from - 2);
            const size_t start = header == std::string_view::npos ? 0 : header + 1;
            kind =
                parse_any_log_line(without_colors(before_.substr(start, from - 1 - start)), chatty);
            if (kind != LineKind::LongHeader) continue;
            chatty.message = line;
            kind = LineKind::Record;
        }
        if (kind != LineKind::Record || chatty.tag != "chatty" || !says_expired(chatty.message)) {
            continue;
        }
        if (!rec.time.empty() && !chatty.time.empty() &&
            elapsed(chatty.seconds, rec.seconds) > kDecodePauseSeconds) {
            break;
        }
        while (!chatty.message.empty() && chatty.message.back() == '\r') chatty.message.pop_back();
        lost_lines(chatty.pid, chatty.seconds, chatty.message);
        break;
    }
}

void DeviceLogReader::watch(std::string_view lines) {
    size_t at = 0;
    while (watching_ && at < lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string_view::npos) end = lines.size();
        const std::string_view text = lines.substr(at, end - at);
        at = end + 1;
        if (ends_section(text)) {
            section_ended();
            continue;
        }
        if (chattyHeader_ || text.find(" expire ") != std::string_view::npos ||
            (text.starts_with("[ ") && text.find("/chatty") != std::string_view::npos)) {
            expired(text);
        }
        double seconds = 0;
        if (!line_time(text, seconds)) continue;
        // A line of another tag from a decode's own thread: the thread went
        // on, so the plug-in's call before it returned.
        DeviceLogRecord other;
        const LineKind kind = text.starts_with('\x1b')
                                  ? parse_any_log_line(without_colors(text), other)
                                  : parse_any_log_line(text, other);
        if ((kind == LineKind::Record || kind == LineKind::LongHeader) && other.tid >= 0) {
            const auto same = open_.find(key_of(other));
            if (same != open_.end()) same->second.threadOn = true;
        }
        for (auto &[key, open] : open_) {
            if (open.timed && elapsed(open.lastSeconds, seconds) > kDecodePauseSeconds) {
                open.wentOn = true;
            }
        }
        update_watching();
    }
}

// What is open when its section ends is over: whole if the section showed
// it went on, else cut where the section ends. The next section begins a
// capture of its own.
void DeviceLogReader::section_ended() {
    while (!open_.empty()) {
        close(open_.begin()->first, open_.begin()->second.wentOn ? End::WentOn : End::Cut);
    }
    captureStart_.reset();
    startProbe_ = size_t{8} << 20;
    watching_ = false;
}

// A line of a thread whose decode was told when the stream went quiet, and
// within a pause of its last line in log time: the decode went on, and this
// one holds the rest of it.
void DeviceLogReader::continued(Open &open, const DeviceLogRecord &rec) {
    const auto told = toldQuiet_.find(key_of(rec));
    if (told == toldQuiet_.end()) return;
    const auto [seconds, time] = told->second;
    toldQuiet_.erase(told);
    if (rec.time.empty() || elapsed(seconds, rec.seconds) > kDecodePauseSeconds) return;
    open.decode.doubts.push_back("continues the decode told at " + time +
                                 " when the stream went quiet: its earlier calls are there");
}

void DeviceLogReader::update_watching() {
    watching_ = std::any_of(open_.begin(), open_.end(), [](const auto &entry) {
        return entry.second.timed && !entry.second.wentOn;
    });
}

void DeviceLogReader::scan(std::string_view bytes) {
    reach(bytes);
    // Only lines that hold the tag (or follow a long header) are looked at;
    // the rest of a bug report is skipped at the speed of the search.
    if (skipToNewline_) {
        const size_t newline = bytes.find('\n');
        if (newline == std::string_view::npos) return;
        bytes.remove_prefix(newline + 1);
        skipToNewline_ = false;
    }
    if (!carry_.empty()) {
        const size_t newline = bytes.find('\n');
        if (newline == std::string_view::npos) {
            carry_.append(bytes);
            // No log line is this long: whatever it is, it is not kept.
            if (carry_.size() > kLongestLine) {
                if (carry_.find(kCalLogTag) != std::string::npos) ++garbled_;
                carry_.clear();
                skipToNewline_ = true;
            }
            return;
        }
        carry_.append(bytes.substr(0, newline));
        const std::string whole = std::move(carry_);
        carry_.clear();
        if (watching_ && whole.find(kCalLogTag) == std::string::npos) watch(whole);
        line(whole);
        bytes.remove_prefix(newline + 1);
    }
    // A bug report names the device once; looked for once a piece.
    size_t serialAt = std::string_view::npos;
    if (deviceSerial_.empty() && bytesSeen_ < kSerialWithin) {
        const void *found =
            memmem(bytes.data(), bytes.size(), kSerialProperty.data(), kSerialProperty.size());
        if (found != nullptr)
            serialAt = static_cast<size_t>(static_cast<const char *>(found) - bytes.data());
    }
    size_t at = 0;
    size_t alikeAt = find_look_alike(bytes, 0);
    while (at < bytes.size()) {
        size_t lineStart = at;
        if (!longMessageNext_) {
            size_t pos = find_tag(bytes, at);
            if (alikeAt != std::string_view::npos && alikeAt < at) {
                alikeAt = find_look_alike(bytes, at);
            }
            // A look-alike tag's line is looked at in its place among ours:
            // it falls within the decodes open then.
            pos = std::min(pos, alikeAt);
            if (serialAt != std::string_view::npos && serialAt >= at && serialAt < pos) {
                pos = serialAt;
                serialAt = std::string_view::npos;
            }
            if (pos == std::string_view::npos) {
                const size_t lastNewline = bytes.rfind('\n');
                if (lastNewline == std::string_view::npos || lastNewline < at) {
                    carry_.assign(bytes.substr(at));
                } else {
                    if (watching_) watch(bytes.substr(at, lastNewline - at));
                    carry_.assign(bytes.substr(lastNewline + 1));
                }
                return;
            }
            const size_t newline = bytes.rfind('\n', pos);
            lineStart = (newline == std::string_view::npos || newline < at) ? at : newline + 1;
            if (watching_ && lineStart > at) watch(bytes.substr(at, lineStart - 1 - at));
        }
        const size_t end = bytes.find('\n', lineStart);
        if (end == std::string_view::npos) {
            carry_.assign(bytes.substr(lineStart));
            return;
        }
        // The line before, for telling another tag's long-form message that
        // mentions ours from a cut line of ours.
        previous_ = {};
        if (lineStart >= 2) {
            const size_t before = bytes.rfind('\n', lineStart - 2);
            const size_t from = before == std::string_view::npos ? 0 : before + 1;
            previous_ = bytes.substr(from, lineStart - 1 - from);
        }
        const size_t before = calLines_;
        const std::string_view text = bytes.substr(lineStart, end - lineStart);
        constexpr size_t kLookBack = size_t{16} << 10;
        const size_t back = lineStart > kLookBack ? lineStart - kLookBack : 0;
        before_ = bytes.substr(back, lineStart - back);
        line(text);
        before_ = {};
        at = end + 1;
        // logd's collapse of identical lines: its count comes right after
        // the first of them (in the long form: a blank line, its header,
        // then the count).
        if (calLines_ != before) {
            bool chatty = false;
            size_t from = at;
            for (int lines = 0; lines < 3 && from < bytes.size(); ++lines) {
                const size_t newline = bytes.find('\n', from);
                if (newline == std::string_view::npos) break;
                const std::string_view next = bytes.substr(from, newline - from);
                if (next.find(kCalLogTag) != std::string_view::npos) break;
                chatty = chatty || next.find("chatty") != std::string_view::npos;
                if (chatty && next.find(" identical ") != std::string_view::npos) {
                    repeat_collapsed(next, text);
                    break;
                }
                from = newline + 1;
            }
        }
    }
}

// "chatty: uid=1047(cameraserver) provider identical 219 lines": the line
// before it came that many times more (logd prints the last of them after
// this line).
void DeviceLogReader::repeat_collapsed(std::string_view text, std::string_view same) {
    const size_t identical = text.find(" identical ");
    size_t count = 0;
    std::string_view rest = text.substr(identical + 11);
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
    if (error != std::errc() ||
        !std::string_view(end, rest.data() + rest.size()).starts_with(" line") ||
        count > kLongestLscTable * 4) {
        return;
    }
    // A long-form record is its header and its message: both are read again.
    const bool longForm = lastLong_.has_value();
    for (size_t i = 0; i < count; ++i) {
        if (longForm) {
            ++calLines_;
            DeviceLogRecord copy = *lastLong_;
            record(std::move(copy));
        } else {
            line(same);
        }
    }
}

// `adb logcat -v color` wraps a line in ANSI colour sequences: ESC '[', its
// parameters, a final letter.
namespace {

std::string without_colors(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = i + 2;
            while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
            i = end;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

void DeviceLogReader::line(std::string_view text) {
    std::string plain;
    if (text.find('\x1b') != std::string_view::npos) {
        plain = without_colors(text);
        text = plain;
    }
    if (longMessageNext_) {
        longMessageNext_ = false;
        DeviceLogRecord record = std::move(longHeader_);
        record.message = std::string(text);
        if (!record.message.empty() && record.message.back() == '\r') record.message.pop_back();
        ++calLines_;
        lastLong_ = record;
        this->record(std::move(record));
        return;
    }
    if (deviceSerial_.empty()) {
        const size_t at = text.find(kSerialProperty);
        if (at != std::string_view::npos) {
            const std::string_view rest = text.substr(at + kSerialProperty.size());
            deviceSerial_ = std::string(rest.substr(0, rest.find(']')));
            return;
        }
    }
    DeviceLogRecord record;
    switch (parse_log_line(text, record)) {
        case LineKind::Other:
            if (find_look_alike(text, 0) != std::string_view::npos) look_alike(text);
            return;
        case LineKind::Garbled: {
            // The message line of another tag's long-form record.
            std::string_view head = previous_;
            while (!head.empty() && head.back() == '\r') head.remove_suffix(1);
            if (head.starts_with("[ ") && head.ends_with("]") &&
                head.find(kCalLogTag) == std::string_view::npos) {
                return;
            }
            ++garbled_;
            return;
        }
        case LineKind::LongHeader:
            longHeader_ = std::move(record);
            longMessageNext_ = true;
            return;
        case LineKind::Record:
            ++calLines_;
            lastLong_.reset();
            this->record(std::move(record));
            return;
    }
}

// A line whose tag differs from ours only in case: never the plug-ins', so
// not read as theirs, but an open decode of its process cannot be told
// whole past it (it may be a line of theirs retagged on the way).
void DeviceLogReader::look_alike(std::string_view text) {
    DeviceLogRecord rec;
    const LineKind kind = parse_any_log_line(text, rec);
    if (kind != LineKind::Record && kind != LineKind::LongHeader) return;
    if (rec.tag.size() != kCalLogTag.size() || rec.tag == kCalLogTag ||
        !std::equal(rec.tag.begin(), rec.tag.end(), kCalLogTag.begin(),
                    [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
        return;
    }
    ++lookAlike_;
    if (lookAlikeTag_.empty()) lookAlikeTag_ = rec.tag;
    for (auto &[key, open] : open_) {
        if (rec.pid >= 0 && open.decode.pid >= 0 && rec.pid != open.decode.pid) continue;
        if (open.lookAlike) continue;
        open.lookAlike = true;
        open.decode.doubts.push_back("a line of its process tagged " + rec.tag + ", not " +
                                     std::string(kCalLogTag) +
                                     ", falls within it and was not read: its calls may be there");
    }
}

void DeviceLogReader::close_idle(double now, std::pair<int, int> from) {
    std::vector<std::pair<int, int>> idle;
    for (const auto &[at, open] : open_) {
        if (std::abs(elapsed(open.lastSeconds, now)) > kDecodePauseSeconds) idle.push_back(at);
    }
    // A line this much later: the capture went on past them.
    for (const auto &at : idle) close(at, at == from ? End::Returned : End::WentOn);
}

void DeviceLogReader::record(DeviceLogRecord &&rec) {
    CalMessage message;
    const Routine *routine = nullptr;
    if (split_cal_message(rec.message, message)) routine = find_routine(message.function);
    if (routine == nullptr) {
        ++garbled_;
        return;
    }
    // The plug-in: from the routine, or from the size a size check expects.
    std::optional<PluginKind> plugin = routine->plugin;
    std::optional<Pending> shared;
    switch (routine->role) {
        case Role::Crc: {
            LoggedCrc crc;
            if (!parse_crc(message.text, crc)) {
                ++garbled_;
                return;
            }
            shared = crc;
            break;
        }
        case Role::Size: {
            SizeLine size;
            if (!parse_size(message.text, size)) {
                ++garbled_;
                return;
            }
            plugin = plugin_for_image_size(size.expected);
            shared = size;
            break;
        }
        case Role::Dump: {
            DumpLine dump;
            dump.decoder = routine->decoder;
            if (!parse_dump(message.text, dump)) {
                ++garbled_;
                return;
            }
            shared = dump;
            break;
        }
        case Role::Decoder:
        case Role::Report:
            break;
    }
    if (!rec.time.empty()) close_idle(rec.seconds, key_of(rec));
    const std::pair<int, int> key = key_of(rec);
    auto found = open_.find(key);
    // A size or dump line of the other plug-in starts a call of its own: what
    // waits is the earlier decode's, whose calls returned.
    if (found != open_.end() && plugin && found->second.started &&
        found->second.decode.plugin != *plugin && shared) {
        switched(key, *plugin);
        close(key, End::Returned);
        found = open_.end();
    }
    if (found == open_.end()) {
        found = open_.emplace(key, fresh(rec)).first;
        look_back(rec);
        continued(found->second, rec);
    }
    {
        Open &open = found->second;
        if (plugin && !open.started) {
            open.decode.plugin = *plugin;
            open.started = true;
        }
        open.lastSeconds = rec.seconds;
        open.lastArrival = arrival_;
        open.decode.lastTime = rec.time;
        open.wentOn = open.threadOn = false;
        watching_ = watching_ || open.timed;
        if (shared) {
            // A tentative call's next line would have come first: it returned.
            if (!open.decode.calls.empty()) open.decode.calls.back().tentative = false;
            open.pending.push_back(std::move(*shared));
            return;
        }
    }

    if (routine->role == Role::Report) {
        if (found->second.started && found->second.decode.plugin != *plugin) {
            switched(key, *plugin);
            close(key, End::Returned);
            found = open_.emplace(key, fresh(rec)).first;
            found->second.decode.plugin = *plugin;
            found->second.started = true;
            found->second.follows = true;
        }
        // The decoders returned before the report was asked for.
        settle(key, found->second.pending.size(), true);
        DeviceDecode &d = open_.at(key).decode;
        for (DecoderCall &call : d.calls) call.tentative = false;
        d.reported = parse_report(message.text);
        if (!d.reported) ++d.strayLines;
        close(key, End::Returned);
        return;
    }

    const PluginKind kind = *routine->plugin;
    const Decoder decoder = routine->decoder;
    const LogKindOps &log = kind_ops(kind).log;
    const LineEffect effect = log.lineEffect(decoder, message.text);
    Process &process = processes_[{rec.pid, kind}];
    Open *open = &found->second;
    const bool switching = open->started && open->decode.plugin != kind;
    DecoderCall *current =
        switching || open->decode.calls.empty() ? nullptr : &open->decode.calls.back();
    const bool sharedWaiting =
        std::any_of(open->pending.begin(), open->pending.end(),
                    [](const Pending &p) { return !std::holds_alternative<DumpLine>(p); });
    const bool continues = current != nullptr && current->decoder == decoder &&
                           !current->finished && !effect.opens && !sharedWaiting;
    if (!continues) {
        // The thread's last call returned before this one began.
        if (current != nullptr) current->tentative = false;
        DecoderCall call;
        call.decoder = decoder;
        // Take this call's own shared lines from the end of the waiting ones.
        std::deque<Pending> &pending = open->pending;
        size_t first = pending.size();
        auto crc_at = [&](size_t end) -> const LoggedCrc * {
            return end == 0 ? nullptr : std::get_if<LoggedCrc>(&pending[end - 1]);
        };
        auto take_crc = [&]() -> std::optional<LoggedCrc> {
            if (const LoggedCrc *crc = crc_at(first)) {
                --first;
                return *crc;
            }
            return std::nullopt;
        };
        auto take_dumps = [&] {
            std::vector<DumpRecord> dumps;
            while (first > 0 && std::holds_alternative<DumpLine>(pending[first - 1])) {
                --first;
                if (const auto &r = std::get<DumpLine>(pending[first]).result) {
                    dumps.insert(dumps.begin(), *r);
                }
            }
            call.dumps = std::move(dumps);
        };
        // A page search logs one CRC per page it examined (LogPageSearch):
        // the chosen page's held, those before it failed or were not flagged
        // valid; with none valid, all of them. A held CRC before the chosen
        // page is a page not flagged valid, unless the other plug-in's decode
        // came before in this thread: then it may be that decode's
        // lens-shading CRC.
        auto take_search = [&](Process::Search &memory, const LogPageSearch &searched, bool found) {
            PageSearch search;
            std::vector<LoggedCrc> pages;
            if (found) {
                if (const LoggedCrc *last = crc_at(first); last != nullptr && last->matches) {
                    pages.push_back(*take_crc());
                    while (pages.size() < searched.pages && crc_at(first) != nullptr) {
                        if (crc_at(first)->matches && switching) {
                            pendingDoubt_ =
                                "a CRC line that held may be this thread's lens-shading CRC or a "
                                "page the next decode's search examined; the log does not tell";
                            add_doubt(open->decode, pendingDoubt_);
                        }
                        pages.insert(pages.begin(), *take_crc());
                    }
                }
            } else {
                size_t trailing = 0;
                while (crc_at(first - trailing) != nullptr && trailing < searched.pages) ++trailing;
                // Fewer than all: the search was before these lines, unless
                // the capture begins within it.
                if (trailing == searched.pages || (!switching && open->decode.calls.empty())) {
                    for (size_t i = 0; i < trailing; ++i) pages.insert(pages.begin(), *take_crc());
                }
            }
            const size_t missing = found ? 0 : searched.pages - pages.size();
            for (size_t i = 0; i < pages.size(); ++i) {
                search.pages.push_back(
                    placed(pages[i], searched.page, static_cast<int>(i + missing)));
            }
            if (pages.empty()) {
                // Chosen by an earlier call of this load, perhaps before the log begins.
                search.earlier = true;
                search.beforeCapture = !memory.seen;
                search.chosen = memory.searched ? memory.chosen : std::nullopt;
            } else if (found) {
                search.chosen = static_cast<int>(pages.size()) - 1;
            }
            memory.chosen = search.chosen;
            memory.searched = true;
            memory.seen = memory.seen || !pages.empty();
            call.pageSearch = std::move(search);
        };
        const LinePrefix &prefix = effect.prefix;
        if (prefix.size && first > 0) {
            if (const auto *size = std::get_if<SizeLine>(&pending[first - 1])) {
                call.sizeReceived = size->received;
                call.sizeExpected = size->expected;
                --first;
            }
        }
        if (prefix.crcs > 0) {
            const bool two = prefix.crcs == 2;
            auto last = take_crc();
            std::optional<LoggedCrc> before;
            if (two) before = take_crc();
            if (before) call.crcs.push_back(placed(*before, log.crcBlock(decoder, false)));
            if (last) call.crcs.push_back(placed(*last, log.crcBlock(decoder, two)));
        }
        if (prefix.dumps) take_dumps();
        if (prefix.search) {
            std::vector<Process::Search> &searches = process.searches;
            if (searches.size() < log.pageSearches.size()) searches.resize(log.pageSearches.size());
            take_search(searches.at(*prefix.search), log.pageSearches[*prefix.search],
                        prefix.pageChosen);
        }
        // What this call did not claim is the thread's earlier calls': they
        // returned, since this one began.
        pending.erase(pending.begin() + static_cast<long>(first), pending.end());
        settle(key, first, true);
        open = &open_.at(key);
        const bool again = std::any_of(open->decode.calls.begin(), open->decode.calls.end(),
                                       [&](const DecoderCall &c) { return c.decoder == decoder; });
        if (switching) switched(key, kind);
        if (again || switching) {
            close(key, End::Returned);
            open = &open_.emplace(key, fresh(rec)).first->second;
            open->follows = true;
            open->decode.plugin = kind;
            open->started = true;
            if (!pendingDoubt_.empty()) add_doubt(open->decode, pendingDoubt_);
        }
        pendingDoubt_.clear();
        if (!open->started) {
            open->decode.plugin = kind;
            open->started = true;
        }
        open->lastSeconds = rec.seconds;
        open->lastArrival = arrival_;
        open->decode.lastTime = rec.time;
        open->wentOn = open->threadOn = false;
        watching_ = watching_ || open->timed;
        open->decode.calls.push_back(std::move(call));
        current = &open->decode.calls.back();
    } else if (effect.prefix.dumpsAmong) {
        // The image dump falls between the call's lines.
        for (const Pending &p : open->pending) {
            if (const auto &r = std::get<DumpLine>(p).result) current->dumps.push_back(*r);
        }
        open->pending.clear();
    }
    if (effect.status) current->status = effect.status;
    current->tentative = effect.tentative;
    if (effect.terminal) current->finished = true;
    take_values(*current, kind, message.text);
}

DeviceLogReader::Open DeviceLogReader::fresh(const DeviceLogRecord &rec) const {
    Open open;
    // A line of ours came on this thread before: this decode began within the capture.
    open.follows = keysSeen_.count(key_of(rec)) > 0;
    open.decode.source = source_;
    open.decode.pid = rec.pid;
    open.decode.tid = rec.tid;
    open.decode.firstTime = open.decode.lastTime = rec.time;
    open.firstSeconds = open.lastSeconds = rec.seconds;
    open.lastArrival = arrival_;
    open.timed = !rec.time.empty();
    return open;
}

std::pair<int, int> DeviceLogReader::key_of(const DeviceLogRecord &rec) {
    return {rec.pid, rec.tid};
}

// Without a thread id, two plug-ins in one process may be two threads whose
// lines interleave: both decodes say so.
void DeviceLogReader::switched(std::pair<int, int> key, PluginKind) {
    if (key.second >= 0) return;
    pendingDoubt_ =
        "the log carries no thread id and this process logged both plug-ins' lines with no "
        "factory report between them: lines of two decodes may be mixed";
    add_doubt(open_.at(key).decode, pendingDoubt_);
}

// The waiting lines before `first`, now known to be over, become the calls
// they make on their own. A call of a decoder this decode already ran
// starts the thread's next decode.
void DeviceLogReader::settle(std::pair<int, int> key, size_t first, bool returned) {
    std::vector<Pending> over;
    {
        std::deque<Pending> &pending = open_.at(key).pending;
        over.assign(pending.begin(), pending.begin() + static_cast<long>(first));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(first));
    }
    for (const Pending &p : over) {
        Open &open = open_.at(key);
        DeviceDecode &d = open.decode;
        if (!open.started) {
            // No line yet says whose these are.
            ++garbled_;
            continue;
        }
        // Where logd dropped lines, a held CRC left over may be any call's.
        auto call = call_of_shared_line(*d.plugin, p, returned && !open.lost);
        if (call && open.lost && !call->crcs.empty() && !call->status) {
            call->unfinished =
                "logd dropped lines of this process here: the log does not show "
                "whose CRC line this was";
        }
        if (!call) {
            if (!std::holds_alternative<DumpLine>(p)) ++d.strayLines;
            continue;
        }
        if (!d.calls.empty()) d.calls.back().tentative = false;
        const bool again =
            call->decoder && std::any_of(d.calls.begin(), d.calls.end(), [&](const DecoderCall &c) {
                return c.decoder == call->decoder;
            });
        if (again) {
            const PluginKind kind = *d.plugin;
            std::deque<Pending> rest = std::move(open.pending);
            Open next = fresh_like(open);
            close(key, End::Returned);
            next.decode.plugin = kind;
            next.started = true;
            next.pending = std::move(rest);
            open_.emplace(key, std::move(next));
        }
        open_.at(key).decode.calls.push_back(std::move(*call));
    }
}

DeviceLogReader::Open DeviceLogReader::fresh_like(const Open &open) const {
    Open next;
    next.decode.source = source_;
    next.decode.pid = open.decode.pid;
    next.decode.tid = open.decode.tid;
    next.decode.firstTime = next.decode.lastTime = open.decode.lastTime;
    next.firstSeconds = next.lastSeconds = open.lastSeconds;
    next.lastArrival = open.lastArrival;
    next.timed = open.timed;
    next.follows = true;
    return next;
}

void DeviceLogReader::close(std::pair<int, int> key, End end) {
    if (open_.find(key) == open_.end()) return;
    // Only a later line of the thread, of any tag, shows its last call returned.
    const bool returned = end == End::Returned || open_.at(key).threadOn;
    settle(key, open_.at(key).pending.size(), returned);
    auto found = open_.find(key);
    Open open = std::move(found->second);
    open_.erase(found);
    keysSeen_.insert(key);
    DeviceDecode &d = open.decode;
    if (d.calls.empty() && !d.reported && d.strayLines == 0) return;
    if (end == End::Quiet) toldQuiet_[key] = {open.lastSeconds, d.lastTime};
    if (!d.reported) {
        // Without the report, only the capture's own reach says the decode
        // is whole: it began before the decode's first call and went on
        // after its last.
        const bool begunBefore =
            open.follows || (open.timed && captureStart_ &&
                             elapsed(*captureStart_, open.firstSeconds) > kDecodePauseSeconds);
        if (!begunBefore) {
            d.doubts.push_back(
                "the capture begins at this decode: calls before its first line may be missing");
        }
        if (end == End::Cut) {
            d.doubts.push_back(
                "the capture ends at this decode: calls after its last line may be missing");
        } else if (end == End::Quiet) {
            d.doubts.push_back(
                "told because the stream went quiet, before the log shows the decode over: "
                "calls after its last line may still come");
        }
    }
    // A call whose next line could still have changed its word, with no
    // later line of the thread: the log does not finish it.
    for (DecoderCall &call : d.calls) {
        if (call.tentative && (returned || d.reported)) call.tentative = false;
        if (call.tentative) {
            call.unfinished = "the log ends where the plug-in could still log a failure";
            call.status.reset();
            call.tentative = false;
        }
        if (!call.status && call.unfinished.empty()) {
            call.unfinished = "the log ends before the line that decides this block";
        }
    }
    // A size refusal no decoder line names (LogKindOps::unnamedSizeRefusal):
    // the factory report line says which words took it when it leaves no
    // doubt.
    std::vector<size_t> unnamed;
    for (size_t i = 0; i < d.calls.size(); ++i) {
        if (!d.calls[i].decoder && d.calls[i].status) unnamed.push_back(i);
    }
    for (const DecoderCall &call : d.calls) {
        if (call.decoder && call.status && !call.tentative) {
            d.words[static_cast<size_t>(*call.decoder)] = call.status;
        }
    }
    if (!unnamed.empty() && d.reported) {
        std::vector<Decoder> candidates;
        for (Decoder decoder : kind_ops(*d.plugin).log.unnamedSizeRefusal) {
            const size_t word = static_cast<size_t>(decoder);
            if (!d.words[word] && (*d.reported)[word] == 3) candidates.push_back(decoder);
        }
        if (candidates.size() == unnamed.size()) {
            for (size_t i = 0; i < unnamed.size(); ++i) {
                d.calls[unnamed[i]].decoder = candidates[i];
                d.calls[unnamed[i]].statusFromReport = true;
                d.words[static_cast<size_t>(candidates[i])] = 3;
            }
        }
    }
    // Without the report, a decode is whole only where it holds every
    // decoder of the plug-in's course: a load split by a pause, or lines
    // lost, leave calls the log does not show.
    if (!d.reported && !d.calls.empty()) {
        std::string missing;
        for (const Routine &routine : kRoutines) {
            if (routine.role != Role::Decoder || routine.plugin != d.plugin) continue;
            const bool seen = std::any_of(d.calls.begin(), d.calls.end(), [&](const auto &call) {
                return call.decoder == routine.decoder;
            });
            if (!seen)
                missing +=
                    (missing.empty() ? "" : ", ") + std::string(decoder_name(routine.decoder));
        }
        if (!missing.empty()) {
            d.doubts.push_back("no line of its " + missing +
                               " decoder: it may be part of a longer load whose other calls the "
                               "log does not hold here");
        }
    }
    if (d.reported) {
        for (const Routine &routine : kRoutines) {
            if (routine.role == Role::Decoder && routine.plugin == d.plugin &&
                (*d.reported)[static_cast<size_t>(routine.decoder)] == NOT_AVAILABLE &&
                std::find(d.notRun.begin(), d.notRun.end(), routine.decoder) == d.notRun.end()) {
                d.notRun.push_back(routine.decoder);
            }
        }
    }
    for (size_t i = 0; i < kStatusWordCount; ++i) {
        if (d.reported) {
            d.verdicts[i] = {(*d.reported)[i], VerdictSource::FactoryReport};
        } else if (d.words[i]) {
            d.verdicts[i] = {d.words[i], VerdictSource::DecoderLine};
        }
    }
    // The thread's decode before it, of the same plug-in, ended right
    // before it: one load, unless a pause lies between (then the log
    // cannot tell). Only with thread ids and times.
    if (d.tid >= 0 && open.timed) {
        const auto last = lastTold_.find(key);
        if (last != lastTold_.end() && last->second.plugin == d.plugin &&
            elapsed(last->second.lastSeconds, open.firstSeconds) <= kDecodePauseSeconds) {
            d.sameLoadAs = last->second.firstTime;
        }
        lastTold_[key] = {*d.plugin, open.lastSeconds, d.firstTime};
    }
    d.explanations = explain_decode(d);
    sink_(std::move(d));
}

std::optional<double> DeviceLogReader::quiet_deadline() const {
    std::optional<double> deadline;
    for (const auto &[key, open] : open_) {
        const double at = open.lastArrival + kDecodePauseSeconds;
        if (!deadline || at < *deadline) deadline = at;
    }
    return deadline;
}

void DeviceLogReader::close_quiet(double clockSeconds) {
    std::vector<std::pair<int, int>> quiet;
    for (const auto &[key, open] : open_) {
        if (clockSeconds - open.lastArrival >= kDecodePauseSeconds) quiet.push_back(key);
    }
    // As with pause(): told, but the quiet proves nothing of it.
    for (const auto &key : quiet) close(key, End::Quiet);
}

void DeviceLogReader::pause() {
    // The plug-in logs a call's lines back to back: quiet this long, every
    // open call has returned and its decode is over.
    while (!open_.empty()) close(open_.begin()->first, End::Quiet);
}

void DeviceLogReader::finish() {
    if (!carry_.empty()) {
        const std::string last = std::move(carry_);
        carry_.clear();
        line(last);
    }
    while (!open_.empty()) {
        close(open_.begin()->first, open_.begin()->second.wentOn ? End::WentOn : End::Cut);
    }
}

}  // namespace zubcal
