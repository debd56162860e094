// The board's motion executor: the command buffer and the stream it holds, run in simulated
// time. The lead axis moves towards the last feed with the last acceleration and, after a
// braking point, towards the braking speed; a Move steps the lead axis once every K ticks and an
// Interp steps the other axes on the ticks its bits say. Bit data is consumed as the ticks are
// executed, so an Interp far larger than the buffer runs while its later bytes still arrive.
// Motion is computed piecewise in closed form, so a coarse time step loses no accuracy.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gcode/StreamReader.h"
#include "sim/Board.h"

namespace zelvo::sim {

// Why execution halted on its own.
enum class HaltReason : uint8_t { None, UnknownOpcode, LimitSwitch };

// The segment (Move or Interp) being executed.
struct ActiveSegment {
  bool active = false;
  bool interp = false;
  uint64_t ticks = 0;             // N
  uint64_t ticksDone = 0;         // ticks executed so far
  double distance = 0;            // ticks covered, continuous (ticksDone = floor of it)
  uint64_t brakeTick = 0;         // the braking point, ticks from the start; 0 = none
  double brakeSpeed = 0;          // ticks/s aimed at after the braking point
  int axisCount = 0;              // n of an Interp
  std::array<uint8_t, 8> axes{};  // the moving non-lead axes, ascending
  uint64_t bitBytesFreed = 0;     // bit-data bytes already released from the buffer
  std::vector<uint8_t> recorded;  // header and bit data used so far, for the record
};

struct Executor {
  int32_t capacity = 16384;     // bytes
  std::vector<uint8_t> buffer;  // buffered bytes; the live ones start at `head`
  std::size_t head = 0;
  gcode::StreamReader reader;  // reader.offset is the stream offset of buffer[head]
  ActiveSegment segment;
  bool running = false;       // started and not stopped
  double speed = 0;           // lead axis, ticks/s
  double feed = 1;            // ticks/s
  double accel = 0;           // ticks/s²
  bool brakePending = false;  // a braking command waits for the next segment
  uint64_t pendingBrakeTick = 0;
  double pendingBrakeSpeed = 0;
  int32_t programLine = 0;
  std::array<int32_t, kMaxAxes> positions{};
  std::vector<LimitSwitch> switches;
  double elapsed = 0;  // simulated seconds of motion since the last start
  HaltReason halted = HaltReason::None;
  // Underruns: the buffer ran dry under a job that then went on, while the lead axis was
  // faster than the stream's start speed (a motor cannot stop from there and start again).
  // A spell counts when the job goes on; one that a new stream or a stop ends was its end.
  double startSpeed = 0;  // ticks/s, the last SetStartSpeed
  bool dry = false;       // ran out of bytes and has not gone on since
  double drySpeed = 0;    // ticks/s when it ran out
  uint64_t underruns = 0;
  bool recordExecuted = false;    // keep the bytes executed, for the board's ExecutedStream()
  std::vector<uint8_t> executed;  // every byte executed so far, in order; kept over restarts
  bool keepRecord = false;        // write the lines of sim/StreamRecord.h into `record`
  std::string record;             // record lines not yet written out; kept over restarts
};

int32_t BufferFill(const Executor& executor);
bool IsExecuting(const Executor& executor);
// Appends stream bytes when they fit the free space; false (nothing appended) otherwise.
bool AppendStream(Executor& executor, std::span<const uint8_t> bytes);
// Start command: execute what is and will be buffered.
void StartExecution(Executor& executor);
// Stop at once: the segment is abandoned, the buffer emptied, the speed falls to 0.
void StopExecution(Executor& executor);
// Restart of the board: everything but the switches and the capacity is forgotten.
void ResetExecutor(Executor& executor);
// 0 while an axis stands at or beyond one of its switches, else all input lines high.
int32_t InputLines(const Executor& executor);
// Notes in the record that the host set the positions of the first `axes` channels.
void RecordPositions(Executor& executor, int axes);
// Notes the open segment in the record as executed so far, as the board goes away.
void RecordOpenSegment(Executor& executor);
// Runs `seconds` of simulated time (or less, when the buffer runs dry or execution halts).
void AdvanceExecution(Executor& executor, double seconds);

}  // namespace zelvo::sim
