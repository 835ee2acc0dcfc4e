// Lines as captures hold them, including the odd ones.
#include <gtest/gtest.h>
#include <zub_cal_host/device_log/log_record.h>

namespace {

using namespace zubcal;

// One line and what the parser must make of it. The pid, tid and message count only for Record and
// LongHeader rows; in Other and Garbled rows they are fillers that the test does not compare.
struct LineCase {
    const char *line;
    LineKind kind;
    int pid, tid;
    const char *message;
};

// A tid of -1 is expected where the form shows no thread. The number before a colon differs by
// form: in "( 1047: 1234)" the process is 1234, but in the long header "1234: 5678" it is the
// first number.
TEST(LogRecord, ReadsEveryForm) {
    const LineCase cases[] = {
        {"12-18 00:33:48.123  1234  5678 I ZUB_CAL : f:1 a", LineKind::Record, 1234, 5678, "f:1 a"},
        {"2026-12-18 00:33:48.123456 +0000  1047  1234  5678 E ZUB_CAL : f:1 b", LineKind::Record,
         1234, 5678, "f:1 b"},
        {"12-18 00:33:48.123  camer: 1234  5678 I ZUB_CAL : f:1 c", LineKind::Record, 1234, 5678,
         "f:1 c"},
        {"1797554028.123  1234  5678 W ZUB_CAL : f:1 d", LineKind::Record, 1234, 5678, "f:1 d"},
        {"I/ZUB_CAL ( 1234): f:1 e", LineKind::Record, 1234, -1, "f:1 e"},
        {"12-18 00:33:48.123 I/ZUB_CAL ( 1047: 1234): f:1 f", LineKind::Record, 1234, -1, "f:1 f"},
        {"[ 12-18 00:33:48.123  1234: 5678 I/ZUB_CAL  ]", LineKind::LongHeader, 1234, 5678, ""},
        {"ZUB_CAL I 12-18 00:33:48  1234  5678 f:1 g", LineKind::Record, 1234, 5678, "f:1 g"},
        {"12-18 00:33:48.123  1234  5678 I ZUB_CAL : f:1 h\r", LineKind::Record, 1234, 5678,
         "f:1 h"},
        // Another tag that speaks of ours, a tag that only begins like ours.
        {"12-18 00:33:48.123   900   901 I CameraHal: loading ZUB_CAL", LineKind::Other, 0, 0, ""},
        {"12-18 00:33:48.123   900   901 I ZUB_CAL2 : f:1 x", LineKind::Other, 0, 0, ""},
        // Cut in its head.
        {"3:48.123  1234  5678 I ZUB_CAL : f:1 x", LineKind::Garbled, 0, 0, ""},
        {"12-18 00:33:48.123  1234  5678 I ZUB_CAL :", LineKind::Garbled, 0, 0, ""},
        // A long-form message line of another tag.
        {"open camera 0: ZUB_CAL ready", LineKind::Other, 0, 0, ""},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh record for each line keeps fields of an earlier one from passing for this one's.
        DeviceLogRecord r;
        const LineKind kind = parse_log_line(c.line, r);
        ASSERT_EQ(kind, c.kind);
        if (kind == LineKind::Record || kind == LineKind::LongHeader) {
            EXPECT_EQ(r.pid, c.pid);
            EXPECT_EQ(r.tid, c.tid);
            EXPECT_EQ(r.message, c.message);
            EXPECT_EQ(r.tag, "ZUB_CAL");
        }
    }
}

TEST(LogRecord, SplitsTheRoutineAndItsLine) {
    CalMessage m;
    ASSERT_TRUE(split_cal_message("check_crc16:47 REF_CRC 0x1\n", m));
    EXPECT_EQ(m.function, "check_crc16");
    EXPECT_EQ(m.sourceLine, 47);
    EXPECT_EQ(m.text, "REF_CRC 0x1");
    // Without a colon and line number the split is refused, and so is an empty routine name in the
    // next check.
    EXPECT_FALSE(split_cal_message("check_crc16 REF_CRC", m));
    EXPECT_FALSE(split_cal_message(":47 x", m));
}

}  // namespace
