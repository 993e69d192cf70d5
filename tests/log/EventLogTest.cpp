/*
 * Drives EventLog against a real log file under a set clock and compares the file's lines with the
 * expected text. An event goes in as "label :> code :> fields" and comes out with the time, the
 * session and the elapsed seconds in place of the label, below a header that holds the log's
 * sequence number. That number is also kept as SEQ in the client state, and most cases turn on how
 * the two are reconciled when a log is created, replaced, uploaded or full. Other cases cover
 * batches, session counting and compression.
 */
#include <gmock/gmock.h>
#include <zlib.h>

#include <filesystem>
#include <optional>
#include <ostream>

#include "log/EventLogFixture.h"
#include "log/Events.h"
#include "platform/FileSystem.h"

namespace Quenwick::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Tracker::EventLog;
using Tracker::FileHandler;
using V = Tracker::Config::ConfigurationValues;

// Goes round EventLog, so SEQ and LogFull in the client state stay as they are, just as when
// another process changes the log.
void WriteLog(const std::string& path, const std::string& text) { Platform::OverwriteFile(path, text); }

TEST_F(EventLogTest, FirstEventCreatesTheLogWithTheNextSequenceNumberAndDropsTheLabel) {
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  // Both the elapsed field and the time drop the fraction: 75.9 s is logged as 75, and 14:06:24.9
  // as 14:06:24.
  clock.Advance(std::chrono::seconds(75) + std::chrono::milliseconds(900));
  EventLog::LogEvent(Tracker::CustomEvent("Session Start :> 0012 :> s-1 "));

  EXPECT_THAT(LogLines(), ElementsAre("2013-06-01T14:05:09 :> 1", "2013-06-01T14:05:09 :> S1 :> 0 :> 0001",
                                      "2013-06-01T14:06:24 :> S1 :> 75 :> 0012 :> s-1 "));
  EXPECT_EQ(Values().SEQ, 1);
  EXPECT_FALSE(Values().LogFull);
  EXPECT_EQ(EventLog::GetLogSeqNum(), 1);
}

// A line is put together in one piece when it is short and field by field
// when it is long: lines of every length around that boundary, with and
// without fields after the label, come out whole, in batches and alone.
TEST_F(EventLogTest, LinesOfEveryLengthComeOutWhole) {
  // Collects the expected lines of both rounds, since the batched round appends to the same log as
  // the first.
  std::vector<std::string> expected = {"2013-06-01T14:05:09 :> 1"};
  const auto logEvents = [&] {
    EventLog::LogEvent("Label only", std::nullopt);
    // Text without a separator is all label, so the line ends after the elapsed seconds.
    expected.push_back(Prefix() + "0");
    // The prefix takes 29 characters, the elapsed 0 one and the code with its separators 12, so
    // lines run from 192 to 342 characters before the line end. The fill letter changes with the
    // length, which makes a mix-up of neighbouring lines visible.
    for (std::size_t length = 150; length <= 300; ++length) {
      const std::string fields = " :> 0010 :> " + std::string(length, static_cast<char>('a' + length % 26));
      EventLog::LogEvent("App Event Track" + fields, std::nullopt);
      expected.push_back(Prefix() + "0" + fields);
    }
  };
  logEvents();
  EventLog::BeginBatch();
  logEvents();
  EventLog::EndBatch();
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(EventLogTest, HeaderIsAdoptedWhenNewerAndReplacedWhenOlder) {
  // With SEQ at 9, header 7 below counts as outdated.
  Change([](V& v) { v.SEQ = 9; });
  const std::string older = "2013-01-01T00:00:00 :> 7\r\n2013-01-01T00:00:01 :> X :> 3 :> 0010 :> old \r\n";

  WriteLog(LogPath(), older);
  EventLog::LogStopNoSync("App Stop :> 0002", std::nullopt);
  EXPECT_EQ(Platform::ReadWholeFile(LogPath()), older) << "a stop without sync never writes to an outdated log";

  // An ordinary event replaces the outdated log: the new number is SEQ + 1 = 10, and the old lines
  // are gone.
  EventLog::LogEvent("App Stop :> 0002", std::nullopt);
  EXPECT_THAT(LogLines(), ElementsAre("2013-06-01T14:05:09 :> 10", Prefix() + "0 :> 0002"));
  EXPECT_EQ(Values().SEQ, 10);

  // 12 is above the current SEQ of 10, so the header stays as it is, the event goes below it and
  // SEQ moves up to 12.
  WriteLog(LogPath(), "2013-01-01T00:00:00 :> 12\r\n");
  EventLog::LogEvent("App Stop :> 0002", std::nullopt);
  EXPECT_THAT(LogLines(), ElementsAre("2013-01-01T00:00:00 :> 12", Prefix() + "0 :> 0002"));
  EXPECT_EQ(Values().SEQ, 12);
}

TEST_F(EventLogTest, TheLogAfterAnUploadIsNumberedAboveTheUploadedOneAndKeepsLaterLines) {
  // Another process started log 6 in this second; this process still counts 5.
  Change([](V& v) { v.SEQ = 5; });
  // Counting from SEQ alone would number the next log 5 + 1 = 6 and, within the same second,
  // repeat this very header. The number must come from the uploaded log: 6 + 1 = 7.
  WriteLog(LogPath(), Platform::FormatSortable(clock.Now()) + " :> 6\r\n" + Prefix() + "1 :> 0010 :> a \r\n");
  const auto uploaded = EventLog::CompressFileForUpload();
  ASSERT_TRUE(uploaded.has_value());
  const std::string later = Prefix() + "2 :> 0010 :> written during the upload \r\n";
  // Arrives after the upload's copy was taken, so it is not in the uploaded data and has to be
  // carried over into the new log.
  Platform::AppendToFile(LogPath(), later);

  EventLog::CreateLogFileAfterUpload(LogPath(), *uploaded);

  // Line a was uploaded and is dropped. The substr removes the line end, which ReadLines does not
  // return.
  EXPECT_THAT(LogLines(),
              ElementsAre(Platform::FormatSortable(clock.Now()) + " :> 7", later.substr(0, later.size() - 2)));
  EXPECT_EQ(Values().SEQ, 7);
}

TEST_F(EventLogTest, StopWithoutSyncNeverCreatesALog) {
  EventLog::LogStopNoSync("App Stop :> 0002", std::nullopt);
  EXPECT_FALSE(Platform::FileExists(LogPath()));

  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  // Now a log with the current number exists, so the same call appends to it.
  EventLog::LogStopNoSync("App Stop :> 0002", std::nullopt);
  EXPECT_EQ(LogLines().back(), Prefix() + "0 :> 0002");
}

TEST_F(EventLogTest, ElapsedSecondsInANewLogCountFromTheSessionsLastLine) {
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  clock.Advance(std::chrono::seconds(100));
  EventLog::LogEvent("E :> 0010 :> a ", std::nullopt);
  EventLog::CreateLogFile(LogPath());  // an accepted upload
  clock.Advance(std::chrono::seconds(30));
  EventLog::LogEvent("E :> 0010 :> b ", std::nullopt);

  // Line b is written 130 s after the session began, but the new log was started at 100 s,
  // together with the last line before it: 130 - 100 = 30.
  EXPECT_THAT(LogLines(), ElementsAre("2013-06-01T14:06:49 :> 2", Prefix() + "30 :> 0010 :> b "));
}

TEST_F(EventLogTest, SizeLimitWritesOneLimitLineAndDropsEventsUntilANewLog) {
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  // Pad the log to 1,048,575 bytes: one byte short of 1024 KB.
  const auto size = Platform::FileSize(LogPath());
  // The 2 taken off makes room for the line end, so the log is exactly 1,048,575 bytes long
  // afterwards.
  Platform::AppendToFile(LogPath(), std::string(1048575 - size - 2, 'x') + "\r\n");
  ASSERT_EQ(Platform::FileSize(LogPath()), 1048575u);

  EventLog::LogEvent("E :> 0010 :> under ", std::nullopt);  // 1023 KB: written
  ASSERT_EQ(LogLines().back(), Prefix() + "0 :> 0010 :> under ");
  // The log has now passed 1,048,576 bytes, so this event is replaced by the limit line and the
  // next one leaves nothing.
  EventLog::LogEvent("E :> 0010 :> over ", std::nullopt);
  EventLog::LogEvent("E :> 0010 :> over again ", std::nullopt);

  const auto lines = LogLines();
  // The limit line has its message where other lines have the elapsed seconds. Having the "under"
  // line directly before it proves that it was written once.
  EXPECT_EQ(lines.back(), Prefix() + "Reached maximum log size treshold: 1024KB :> 9001");
  EXPECT_EQ(lines[lines.size() - 2], Prefix() + "0 :> 0010 :> under ");
  EXPECT_TRUE(Values().LogFull);

  // A new log clears LogFull, which is what lets events through again.
  EventLog::CreateLogFile(LogPath());
  EXPECT_FALSE(Values().LogFull);
  EventLog::LogEvent("E :> 0010 :> fresh ", std::nullopt);
  EXPECT_THAT(LogLines(), ElementsAre("2013-06-01T14:05:09 :> 2", Prefix() + "0 :> 0010 :> fresh "));
}

// A batch gathers its lines and appends them in one write, yet the size limit
// falls exactly where single appends would put it.
TEST_F(EventLogTest, ABatchAppendsItsLinesTogetherAndAppliesTheSizeLimitLineByLine) {
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  const std::string lineA = Prefix() + "0 :> 0010 :> a \r\n";
  // After line a the log is 1,048,575 bytes (1023 KB, under the limit), after b over it.
  const auto size = Platform::FileSize(LogPath());
  // Line a takes 46 bytes with its line end, so the padding stops at 1,048,529 bytes: 1,048,529 +
  // 46 = 1,048,575.
  Platform::AppendToFile(LogPath(), std::string(1048575 - lineA.size() - size - 2, 'x') + "\r\n");
  const auto padded = Platform::FileSize(LogPath());

  EventLog::BeginBatch();
  EventLog::LogEvent("E :> 0010 :> a ", std::nullopt);
  EventLog::LogEvent("E :> 0010 :> b ", std::nullopt);
  EXPECT_EQ(Platform::FileSize(LogPath()), padded) << "the batch's lines wait for one append";
  // Lines a and b are still pending, yet they must count towards the size. Judged by the file
  // alone, c would pass as well; instead it becomes the limit line and d is dropped.
  EventLog::LogEvent("E :> 0010 :> c ", std::nullopt);
  EventLog::LogEvent("E :> 0010 :> d ", std::nullopt);
  EventLog::EndBatch();

  const auto lines = LogLines();
  // Stops the test before end() - 3 could point in front of the first line.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(std::vector(lines.end() - 3, lines.end()),
              ElementsAre(Prefix() + "0 :> 0010 :> a ", Prefix() + "0 :> 0010 :> b ",
                          Prefix() + "Reached maximum log size treshold: 1024KB :> 9001"));
  EXPECT_TRUE(Values().LogFull);

  // A new log between batches is seen by the next one.
  EventLog::CreateLogFile(LogPath());
  EventLog::BeginBatch();
  EventLog::LogEvent("E :> 0010 :> fresh ", std::nullopt);
  EventLog::FlushBatch();
  EXPECT_THAT(LogLines(), ElementsAre("2013-06-01T14:05:09 :> 2", Prefix() + "0 :> 0010 :> fresh "));
  WriteLog(LogPath(), "2013-01-01T00:00:00 :> 12\r\n");  // another process's newer log
  // The log was swapped after the flush, so this event has to go below header 12 and leave that
  // newer log in place.
  EventLog::LogEvent("E :> 0010 :> newer ", std::nullopt);
  EventLog::EndBatch();
  EXPECT_THAT(LogLines(), ElementsAre("2013-01-01T00:00:00 :> 12", Prefix() + "0 :> 0010 :> newer "));
  EXPECT_TRUE(DebugLines().empty());
}

TEST_F(EventLogTest, MultiSessionLinesTakeTheirSessionsTimingAndAStopRemovesTheRecord) {
  UseSettings(true);
  auto& app = Tracker::AppState::Get();
  {
    // sessionsLock guards the map. The block releases it before the LogEvent calls, which look up
    // and remove records in that same map.
    std::lock_guard sessions(app.sessionsLock);
    app.sessionsInfoDic->insert_or_assign("A", Tracker::SessionInfo(clock.Now(), 0));
  }
  clock.Advance(std::chrono::seconds(40));
  EventLog::LogEvent("E :> 0010 :> x   ", std::string("A"));
  // An id without a record is still logged, with 0 elapsed seconds.
  EventLog::LogEvent("E :> 0010 :> y   ", std::string("nobody"));
  EventLog::LogEvent("E :> 0010 :> z ", std::nullopt);
  clock.Advance(std::chrono::seconds(60));
  // Code 0013 still gets the session's 40 + 60 = 100 seconds and then removes the record, so the
  // event after it falls back to 0.
  EventLog::LogEvent("Session Stop :> 0013", std::string("A"));
  EventLog::LogEvent("E :> 0010 :> after   ", std::string("A"));

  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 6u);
  // The first lines were written 60 s before the clock's present time, so Prefix, which formats
  // the current time, fits only the last two.
  EXPECT_THAT(lines[1], ::testing::EndsWith(" :> A :> 40 :> 0010 :> x   "));
  EXPECT_THAT(lines[2], ::testing::EndsWith(" :> nobody :> 0 :> 0010 :> y   "));
  EXPECT_THAT(lines[3], ::testing::EndsWith(" :> S1 :> 0 :> 0010 :> z "));
  EXPECT_EQ(lines[4], Prefix("A") + "100 :> 0013");
  EXPECT_EQ(lines[5], Prefix("A") + "0 :> 0010 :> after   ");
  std::lock_guard sessions(app.sessionsLock);
  EXPECT_EQ(app.sessionsInfoDic->count("A"), 0u);
}

TEST_F(EventLogTest, UnreadableLogsGiveNeutralResultsAndALogEventLine) {
  WriteLog(LogPath(), "");
  // -1 stands for a number that cannot be read, whether the log is empty, has a header that is no
  // number or is missing.
  EXPECT_EQ(EventLog::GetLogSeqNum(), -1);
  const auto counts = EventLog::GetLogSessionCountAndTime();
  EXPECT_EQ(counts.sessionCount, 0);
  EXPECT_EQ(counts.runMinutes, 0);
  EventLog::LogEvent("E :> 0010 :> x ", std::nullopt);
  // An empty file is neither given a header nor replaced: the event is lost, and the debug log
  // says so.
  EXPECT_EQ(Platform::FileSize(LogPath()), 0u);
  // One line in total, so the two read calls above reported nothing.
  ASSERT_EQ(DebugLines().size(), 1u);
  EXPECT_THAT(DebugLines()[0], HasSubstr(" :> S1 :> Method: LogEvent :> Error Message: "));

  WriteLog(LogPath(), "2013-01-01T00:00:00 :> seven\r\n");
  EXPECT_EQ(EventLog::GetLogSeqNum(), -1);
  std::filesystem::remove(LogPath());
  EXPECT_EQ(EventLog::GetLogSeqNum(), -1);
}

TEST_F(EventLogTest, NothingIsWrittenOrCreatedOutsidePrivacyModeOff) {
  Change([](V& v) { v.PrivacyMode = Tracker::QWPrivacyMode::Low; });
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  EventLog::CreateLogFile(LogPath());
  EXPECT_FALSE(Platform::FileExists(LogPath()));
  // The refused creation must not use up a sequence number either.
  EXPECT_EQ(Values().SEQ, 0);
}

TEST_F(EventLogTest, DeleteLogFileRemovesTheLogAndTheNextEventStartsANewOne) {
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  EventLog::DeleteLogFile();
  EXPECT_FALSE(Platform::FileExists(LogPath()));
  EventLog::DeleteLogFile();  // no log: nothing to report
  EXPECT_FALSE(Platform::FileExists(dir.File(FileHandler::kDebugFile)));
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  // Deleting the log leaves SEQ at 1, so the next log is number 2 and no number is used twice.
  EXPECT_EQ(LogLines().front(), "2013-06-01T14:05:09 :> 2");
}

// One log body and the totals expected from it. The name becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct CountCase {
  const char* name;
  std::string lines;
  std::int64_t sessions;
  std::int64_t minutes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CountCase. Without it, failures would show the struct's raw bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class SessionCountTest : public EventLogTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SessionCountTest, CountsSessionsAndRunTime) {
  // Supplies the header, so the cases list only the lines below it. Their "t" in place of a time
  // shows that counting does not depend on that field.
  WriteLog(LogPath(), "2013-06-01T14:05:09 :> 1\r\n" + GetParam().lines);
  const auto counts = EventLog::GetLogSessionCountAndTime();
  EXPECT_EQ(counts.sessionCount, GetParam().sessions);
  EXPECT_EQ(counts.runMinutes, GetParam().minutes);
}

// Each 0012 line starts a session, and a session's run time is its last elapsed value: 100 s for A
// and 200 s for B, together 300 s or 5 minutes.
const std::string kTwoSessions =
    "t :> A :> 0 :> 0012 :> A \r\n"
    "t :> B :> 0 :> 0012 :> B \r\n"
    "t :> A :> 40 :> 0010 :> e \r\n"
    "t :> A :> 100 :> 0013\r\n"
    "t :> B :> 200 :> 0010 :> e \r\n";

// Seconds are added up first and then cut to whole minutes: SkippedCodes has 130 s, which gives 2,
// and RestartedSession 90 + 45 = 135 s, also 2. Unreadable input voids the whole result, so
// NotAnInteger gives 0 sessions despite the two valid ones before it. In RunTimeBeyond64Bits the
// restart of A closes a run of the largest 64-bit value, and B's 20 s push the sum over.
INSTANTIATE_TEST_SUITE_P(
    Logs, SessionCountTest,
    ::testing::Values(CountCase{"TwoSessions", kTwoSessions, 2, 5},
                      // Start, stop and per-session suspend lines carry no timing.
                      CountCase{"SkippedCodes",
                                "t :> A :> 9999 :> 0001\r\nt :> A :> 0 :> 0012 :> A \r\nt :> A :> 9999 :> 0018\r\n"
                                "t :> A :> 9999 :> 0017\r\nt :> A :> 130 :> 0010 :> e \r\nt :> A :> 9999 :> 0002\r\n",
                                1, 2},
                      // A second start of one id closes the first run.
                      CountCase{"RestartedSession",
                                "t :> A :> 0 :> 0012 :> A \r\nt :> A :> 90 :> 0010 :> e \r\n"
                                "t :> A :> 0 :> 0012 :> A \r\nt :> A :> 45 :> 0010 :> e \r\n",
                                2, 2},
                      // A full log still counts the sessions before its limit line.
                      CountCase{"LimitLine",
                                kTwoSessions + "t :> B :> Reached maximum log size treshold: 1024KB :> 9001\r\n", 2, 5},
                      CountCase{"NotAnInteger", kTwoSessions + "t :> B :> 12x :> 0010 :> e \r\n", 0, 0},
                      CountCase{"HeaderOnly", "", 0, 0},
                      // Elapsed fields no session reaches (a damaged log): their sum
                      // overflowed; such a log now counts as unreadable.
                      CountCase{"RunTimeBeyond64Bits",
                                "t :> A :> 9223372036854775807 :> 0013\r\nt :> A :> 0 :> 0012 :> A \r\n"
                                "t :> B :> 20 :> 0010 :> e \r\n",
                                0, 0},
                      CountCase{"RunTimeBelow64Bits",
                                "t :> A :> -9223372036854775808 :> 0010 :> e \r\n"
                                "t :> B :> -9223372036854775808 :> 0010 :> e \r\n",
                                0, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Unpacks the first gzip member and reports through singleMember whether the data ends with it.
std::string Gunzip(const std::vector<std::uint8_t>& data, bool& singleMember) {
  z_stream stream{};
  // 15 is the largest window; adding 16 makes zlib accept only the gzip format, whose checksum and
  // length it verifies before it returns Z_STREAM_END.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[4096];
  int status = Z_OK;
  // Damaged or cut-off data ends the loop with an error status, which the check for Z_STREAM_END
  // then reports.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so only the bytes written in this round are appended.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  singleMember = stream.avail_in == 0;  // nothing follows the first member
  inflateEnd(&stream);
  return out;
}

TEST_F(EventLogTest, CompressFileGivesOneGzipMemberOfTheWholeLog) {
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  // Makes the log far larger than the 4096-byte buffer in Gunzip, so unpacking takes many rounds.
  for (int i = 0; i < 2000; ++i) EventLog::LogEvent("E :> 0010 :> event " + std::to_string(i) + " ", std::nullopt);
  const auto gz = EventLog::CompressFile();
  ASSERT_TRUE(gz.has_value());
  // A gzip member has at least a 10-byte header and an 8-byte trailer. The check also keeps the
  // two index reads below in range.
  ASSERT_GE(gz->size(), 18u);
  EXPECT_EQ((*gz)[0], 0x1f);
  EXPECT_EQ((*gz)[1], 0x8b);
  bool singleMember = false;
  EXPECT_EQ(Gunzip(*gz, singleMember), Platform::ReadWholeFile(LogPath()).value());
  EXPECT_TRUE(singleMember);
}

TEST_F(EventLogTest, CompressFileWithoutALogReportsGzipCompression) {
  // A missing log gives no data and one debug line, unlike DeleteLogFile, which stays silent in
  // that case.
  EXPECT_FALSE(EventLog::CompressFile().has_value());
  ASSERT_EQ(DebugLines().size(), 1u);
  EXPECT_THAT(DebugLines()[0], HasSubstr(":> Method: GZIP Compression :> Error Message: "));
}

}  // namespace
}  // namespace Quenwick::Testing
