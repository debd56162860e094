// Jobs end to end through the real link to the simulated board while the board misbehaves,
// each fault alone and all of them mixed, every run from a fixed seed. A job either runs
// exactly (the board executed the encoded stream byte for byte and stands at the program's
// last point) or is abandoned cleanly (what the board executed is an exact prefix of the
// stream, the job is closed and the operator is told). A gap, a duplicate or a wrong end
// position fails the run. The table of runs is printed at the end.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Numbers.h"
#include "gcode/Encoder.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::BoardRig;
using testing::WaitUntil;

// A zigzag of short cuts whose stream (about 27 KB) is well beyond the board's buffer,
// so the sender has to wait for room again and again.
std::string Zigzag() {
  std::string text = "%\nG0 X5 Y0\nG1 F1500 Z-1\n";
  for (int i = 0; i < 120; ++i)
    text += fmt::format("G1 X{} Y{}\n", 5 + (i % 2) * 8, base::FormatTrimmed(0.25 * i, 2));
  return text + "G0 Z0\nG0 X7.5 Y3.25\n";
}

enum class Expect { Finish, FinishOrAbandon };

struct SoakRun {
  const char* name;
  sim::Faults faults;
  Expect expect = Expect::Finish;
  uint32_t seed = 1;
  void (*shape)(sim::BoardOptions&) = nullptr;  // the board's other options
  const char* noRerun = nullptr;  // why the job cannot be run again after it was abandoned
};

enum class Outcome { Finished, Abandoned, Failed };

struct Record {
  std::string name;
  uint64_t frames = 0;   // frames the board received whole (dropped ones included)
  uint64_t retries = 0;  // repeats the board saw or caused: duplicates, rejections, drops
  uint64_t restarts = 0;
  uint64_t underruns = 0;  // the board's buffer ran dry under the job at speed
  bool jobClosed = false;  // the host ended the job (finished, or closed as broken)
  std::size_t encoded = 0, executed = 0;
  Outcome outcome = Outcome::Failed;
  std::string why;           // what failed, or what the operator was told
  double seconds = 0;        // wall time of the run, the next jobs after an abandoned one included
  bool closedEarly = false;  // the host ended the job before the board had executed all it got
  std::string rerun;         // how the next jobs went after an abandoned one
  std::string details;       // the logs of a failed run
};

const char* OutcomeText(Outcome o) {
  switch (o) {
    case Outcome::Finished:
      return "finished";
    case Outcome::Abandoned:
      return "abandoned";
    default:
      return "FAILED";
  }
}

std::vector<uint8_t> EncodedStream(Host& host) {
  gcode::ByteQueue queue;
  gcode::EncodeProgram(host.programLines, queue, 0, host.settings, nullptr, nullptr);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(queue.Count()));
  queue.GetBytes(bytes.data(), queue.Count());
  return bytes;
}

// The program's last point in the board's steps (the work zero is 0 here).
std::array<int32_t, 3> LastPoint(const Host& host) {
  const gcode::ProgramLine* last = nullptr;
  for (const gcode::ProgramLine& line : host.programLines)
    if (line.state >= gcode::kLineMotion) last = &line;
  std::array<int32_t, 3> at{};
  for (int i = 0; i < 3 && last != nullptr; ++i)
    at[i] = static_cast<int32_t>(std::lround(last->target[i]));
  return at;
}

// What the operator was told of the broken job: the log line that says the transfer was cut
// or the board stopped executing, and the job stopped, with the reason the link or the board
// gave.
std::string Report(const BoardRig& rig) {
  bool told = false;
  std::string reason;
  for (const std::string& line : rig.host->log.Lines()) {
    if (line.find(kCutJobMessage) != std::string::npos) told = true;
    for (const char* stopped : {kSwitchStopMessage, kStallMessage})
      if (line.find(stopped) != std::string::npos) {
        told = true;
        reason = stopped;
      }
    if (line.find("ERROR принят") != std::string::npos) reason = line.substr(line.find("ERROR"));
  }
  if (!told) return {};
  const std::string linkLog = link::LinkLog(rig.host->link);
  if (reason.empty() && !linkLog.empty()) reason = linkLog.substr(linkLog.rfind('|'));
  for (const std::string& text : rig.shell.StatusHistory(0))
    if (reason.empty() && text == link::kNoController) reason = text;
  return "told: " + (reason.empty() ? std::string("transfer cut") : reason);
}

const char* OutcomeName(base::JobOutcome o) {
  switch (o) {
    case base::JobOutcome::Finished:
      return "finished";
    case base::JobOutcome::Cut:
      return "cut";
    case base::JobOutcome::BoardStopped:
      return "board stopped";
    case base::JobOutcome::Stopped:
      return "stopped";
    case base::JobOutcome::Running:
      return "running";
    default:
      return "none";
  }
}

// The host must say what happened: a job the board ran to its end counts as finished, one
// it did not as cut or stopped by the board, never as finished.
bool HostCountsItRight(Record& r, const BoardRig& rig, bool ranToTheEnd) {
  const base::JobOutcome said = rig.host->shell.jobOutcome.load();
  const bool right = ranToTheEnd
                         ? said == base::JobOutcome::Finished
                         : said == base::JobOutcome::Cut || said == base::JobOutcome::BoardStopped;
  if (!right) r.why = fmt::format("the host counted the job as {}", OutcomeName(said));
  return right;
}

void Judge(Record& r, BoardRig& rig, const std::vector<uint8_t>& encoded,
           const std::vector<uint8_t>& executed) {
  r.encoded = encoded.size();
  r.executed = executed.size();
  const bool prefix = executed.size() <= encoded.size() &&
                      std::equal(executed.begin(), executed.end(), encoded.begin());
  if (!r.jobClosed) {
    r.why = "the job never ended";
    return;
  }
  if (!prefix) {
    const auto diff =
        std::mismatch(executed.begin(), executed.end(), encoded.begin(), encoded.end());
    r.why = fmt::format("executed stream departs from the encoded one at byte {}",
                        diff.first - executed.begin());
    return;
  }
  if (executed.size() == encoded.size()) {
    const auto at = rig.board.View().positions;
    const auto want = LastPoint(*rig.host);
    if (at[0] != want[0] || at[1] != want[1] || at[2] != want[2]) {
      r.why = fmt::format("ends at {} {} {} instead of {} {} {}", at[0], at[1], at[2], want[0],
                          want[1], want[2]);
      return;
    }
    if (HostCountsItRight(r, rig, true)) r.outcome = Outcome::Finished;
    return;
  }
  r.why = Report(rig);
  if (r.why.empty()) {
    r.why = "stopped short without a word to the operator";
    return;
  }
  if (HostCountsItRight(r, rig, false)) r.outcome = Outcome::Abandoned;
}

// Whatever is still on its way or buffered runs out (or was thrown away by a stop) before the
// board is looked at.
void WaitBoardAtRest(BoardRig& rig) {
  rig.board.WaitFor([](const sim::BoardView& v) { return !v.executing && v.bufferFill == 0; },
                    std::chrono::seconds(20));
  base::SleepMs(300);
}

// After an abandoned job the same program is started again once the link is back, until a
// job finishes (a fault that fires once may break the second one too): the board must run it
// exactly, whatever the broken job left half done in it.
void Rerun(Record& r, BoardRig& rig, const std::string& program) {
  Host& host = *rig.host;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::size_t before = rig.board.ExecutedStream().size();
    Record again;
    if (!WaitUntil([&] { return host.link.connected == 1 && !rig.shell.IsPressed(Button::Stop); },
                   20000) ||
        !rig.Load("again.nc", program)) {
      r.rerun = "no next start";
      break;
    }
    rig.PressStart();
    const std::vector<uint8_t> encoded = EncodedStream(host);
    again.jobClosed = host.shell.jobActive == 1 && rig.WaitJobEnd(120000);
    WaitBoardAtRest(rig);
    const std::vector<uint8_t> executed = rig.board.ExecutedStream();
    Judge(again, rig, encoded,
          std::vector<uint8_t>(executed.begin() + static_cast<std::ptrdiff_t>(before),
                               executed.end()));
    r.rerun +=
        (r.rerun.empty() ? "next job " : ", then ") + std::string(OutcomeText(again.outcome));
    if (again.outcome == Outcome::Finished) return;
    if (again.outcome == Outcome::Failed) {
      r.rerun += ": " + again.why;
      break;
    }
  }
  r.outcome = Outcome::Failed;
}

Record Soak(const SoakRun& run, const std::string& program) {
  Record r;
  r.name = run.name;
  const int64_t start = base::TickMs();
  sim::BoardOptions options = testing::FastBoard(40);
  options.faults = run.faults;
  options.seed = run.seed;
  if (run.shape) run.shape(options);
  BoardRig rig(options);
  if (!rig.Connect()) {
    r.why = "no connection";
    return r;
  }
  Host& host = *rig.host;
  if (!rig.Load("soak.nc", program)) {
    r.why = "program not loaded";
    return r;
  }
  rig.PressStart();
  if (host.shell.jobActive != 1) {
    r.why = "job not started: " + host.log.Last();
    return r;
  }
  const std::vector<uint8_t> encoded = EncodedStream(host);
  r.jobClosed = rig.WaitJobEnd(120000);
  const std::size_t executedAtClose = rig.board.ExecutedStream().size();
  WaitBoardAtRest(rig);
  const std::vector<uint8_t> executed = rig.board.ExecutedStream();
  r.closedEarly = r.jobClosed && executedAtClose < executed.size();
  Judge(r, rig, encoded, executed);
  if (r.outcome == Outcome::Abandoned && run.noRerun != nullptr)
    r.rerun = std::string("no next job: ") + run.noRerun;
  else if (r.outcome == Outcome::Abandoned)
    Rerun(r, rig, program);
  const sim::BoardView view = rig.board.View();
  r.frames = view.framesReceived;
  r.retries = view.framesDuplicated + view.framesRejected + view.framesDropped;
  r.restarts = view.restarts;
  r.underruns = view.underruns;
  if (r.outcome == Outcome::Failed || std::getenv("ZELVO_SOAK_RUN") != nullptr) {
    for (const std::string& line : host.log.Lines()) r.details += "  log: " + line + "\n";
    r.details += "  link: " + link::LinkLog(host.link) + "\n  status bar:";
    for (const std::string& text : rig.shell.StatusHistory(0)) r.details += " [" + text + "]";
    r.details += fmt::format("\n  board received {} bytes, host queue {} bytes, streaming {}\n",
                             rig.board.ReceivedStream().size(), host.link.streamQueue.Count(),
                             host.link.streaming.load());
  }
  r.seconds = static_cast<double>(base::TickMs() - start) / 1000;
  return r;
}

void PrintTable(const std::vector<Record>& records) {
  std::string table =
      fmt::format("{:<26} {:>6} {:>7} {:>8} {:>5} {:>6} {:>6} {:>8} {:>8}  {:<9} {:>5}  {}\n",
                  "run", "frames", "retries", "restarts", "under", "closed", "early", "encoded",
                  "executed", "outcome", "s", "note");
  for (const Record& r : records)
    table += fmt::format(
        "{:<26} {:>6} {:>7} {:>8} {:>5} {:>6} {:>6} {:>8} {:>8}  {:<9} {:>5.1f}  {}\n", r.name,
        r.frames, r.retries, r.restarts, r.underruns, r.jobClosed ? "yes" : "no",
        r.closedEarly ? "yes" : "no", r.encoded, r.executed, OutcomeText(r.outcome), r.seconds,
        r.why + (r.rerun.empty() ? "" : "; " + r.rerun));
  for (const Record& r : records)
    if (!r.details.empty()) table += r.name + ":\n" + r.details;
  std::fwrite(table.data(), 1, table.size(), stdout);
}

sim::Faults With(double drop, double corrupt, int delayMs, double reject, int resetAfter = 0,
                 int unplugAfter = 0) {
  sim::Faults f;
  f.drop = drop;
  f.corrupt = corrupt;
  f.delayMs = delayMs;
  f.reject = reject;
  f.resetAfter = resetAfter;
  f.unplugAfter = unplugAfter;
  f.unplugForMs = 1500;
  return f;
}

TEST(Soak, JobsRunExactlyOrStopCleanlyUnderEveryFault) {
  const std::string program = Zigzag();
  const SoakRun runs[] = {
      {"clean line", With(0, 0, 0, 0)},
      {"drop 10%", With(0.10, 0, 0, 0), Expect::Finish, 11},
      {"corrupt 10%", With(0, 0.10, 0, 0), Expect::Finish, 12},
      {"delay 300 ms", With(0, 0, 300, 0), Expect::Finish, 13},
      {"reject 10%", With(0, 0, 0, 0.10), Expect::Finish, 14},
      {"reset mid-job", With(0, 0, 0, 0, 22), Expect::FinishOrAbandon, 15},
      {"unplugged mid-job", With(0, 0, 0, 0, 0, 16), Expect::FinishOrAbandon, 16},
      {"drop+corrupt+delay+reject", With(0.05, 0.05, 100, 0.05), Expect::Finish, 17},
      {"drop 10%+delay 300 ms", With(0.10, 0, 300, 0), Expect::Finish, 19},
      // The board reads a command late when anything went just before it, and answers it after
      // the host's four countdowns; the host waits for that late answer, but a command whose
      // copies are all lost or refused still costs the link and cuts the job.
      {"all but restarts, 300 ms", With(0.10, 0.05, 300, 0.05), Expect::FinishOrAbandon, 21},
      {"all mixed", With(0.05, 0.05, 100, 0.05, 30, 16), Expect::FinishOrAbandon, 18},
      // X meets a switch at 10 mm on the first stroke: the board stops, the host ends the job.
      {"limit switch mid-job", With(0, 0, 0, 0), Expect::FinishOrAbandon, 22,
       [](sim::BoardOptions& o) {
         o.switches = {{0, -1000, 2000}};
       },
       "the program runs into the switch again"},
      {"status only when asked", With(0, 0, 0, 0), Expect::Finish, 23,
       [](sim::BoardOptions& o) { o.statusWhenAsked = true; }},
      // The host stops trusting it and renews the connection, after which bare Acks are its way.
      {"status, then bare Acks", With(0, 0, 0, 0), Expect::FinishOrAbandon, 24,
       [](sim::BoardOptions& o) { o.faults.bareAckAfter = 20; }},
  };
  std::vector<Record> records;
  // ZELVO_SOAK_RUN=<name> runs that one alone, when a run needs looking into.
  const char* only = std::getenv("ZELVO_SOAK_RUN");
  for (const SoakRun& run : runs) {
    if (only != nullptr && run.name != std::string(only)) continue;
    SCOPED_TRACE(run.name);
    records.push_back(Soak(run, program));
    const Record& r = records.back();
    if (run.expect == Expect::Finish)
      EXPECT_EQ(r.outcome, Outcome::Finished) << r.why;
    else
      EXPECT_NE(r.outcome, Outcome::Failed) << r.why;
    // On a line that loses and delays nothing the board must never run dry under the job.
    // A lost or late frame costs a second of the wall, forty of the board's: no look-ahead
    // covers that, and those runs only show their count.
    const sim::Faults& f = run.faults;
    if (f.drop == 0 && f.corrupt == 0 && f.delayMs == 0 && f.reject == 0 &&
        r.outcome == Outcome::Finished)
      EXPECT_EQ(r.underruns, 0u);
  }
  PrintTable(records);
}

}  // namespace
}  // namespace zelvo::ops
