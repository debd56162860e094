// The operations that drive the pipeline as a whole and turn a planned program into a running
// job: loading, the busy guard, the speed panel in both directions, the jog mode, the approach
// program, the soft-limit check and the job start with its hand-over to the sender. They run on
// the window's thread and reach the window only through the Shell.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "ops/Host.h"
#include "ops/Shell.h"

namespace zelvo::ops {

inline constexpr const char* kBusyMessage =
    "Есть запущенные процессы, система должна быть свободна.";

// The number of activities that forbid loading, a job start or a manual operation; a load,
// parse, plan or estimate under way counts as one.
int32_t IsSystemBusy(const Host& host);

// Reads a file into ProgramLines, puts it through the CAM dialect stage, parses, draws, plans and
// estimates it once.
bool LoadProgram(Host& host, Shell& shell, const std::string& fileName,
                 gcode::LoadOptions options = {});

// Shows the machine settings, the jog mode and the loaded program on the speed panel.
void ShowSpeedSettings(Host& host, Shell& shell);

// Takes the speed panel into the machine settings (memory only); false with a box when a
// feed is below 1, and then nothing changes.
bool ApplySpeedPanel(Host& host, Shell& shell);

// Puts the speed of the current jog mode into the jog-speed field, keeping what the user typed
// for the mode just left.
void ApplyJogMode(Host& host, Shell& shell);

// Re-parses, re-plans and re-estimates the loaded program with the panel's values; refused
// as busy while another pipeline run is under way.
void RecomputeProgram(Host& host, Shell& shell);

// 0 when the board may take a new program; 1 when the link is down, it stays busy, or a
// firmware update or base search holds it (their own steps use ControllerStaysBusy), or, with
// the busy message, while a program is being loaded, parsed, planned or estimated.
int32_t WaitControllerIdle(Host& host, Shell& shell);
// The waits of WaitControllerIdle without the panel: true when the link is down, or the
// sender or the board stays busy for about 0.6 s.
bool ControllerStaysBusy(Host& host);

// Waits, at most about 3 s, for a Status frame that arrives after the call, on a connected
// link, and shows the board's buffer empty (and, with a monitor running, the positions it
// holds shown): the position moves are planned from. Asks for reports meanwhile. Nothing when
// none came; the caller then says kNoSettledPosition and moves nothing.
std::optional<gcode::ControllerPosition> AwaitSettledPosition(Host& host);
inline constexpr const char* kNoSettledPosition =
    "Контроллер не сообщил, где он стоит после остановки.";

// Fills ServiceLines with the lift, move-over and lower lines that bring the tool from where it
// stands to `targets` (machine positions, steps).
void BuildApproachProgram(Host& host, Shell& shell, const std::array<float, 8>& targets);

// ServiceLines through the CAM dialect stage, as the manual lines go; false, with the
// refusals logged, when a line must not run.
bool PrepareServiceLines(Host& host);

// Logs one line per axis whose program range, moved by the work zero, leaves its travel;
// true when every checked axis fits.
bool CheckSoftLimits(Host& host);

// The start button's action: checks, re-plans the start, encodes, hands the stream over and
// starts the board. jobActive is 1 afterwards only when the job was started.
void StartJob(Host& host, Shell& shell);

// Once the job has ended: a finished job's journal goes, any other keeps it for a resume.
void SettleJobJournal(Host& host);

// The pause handshake with the monitor thread. While waiting, window events are handled (or,
// for the manual operations, dropped). False when the monitor did not answer in time; the
// request is then withdrawn.
enum class PendingEvents { Process, Discard };
bool PauseMonitor(Host& host, Shell& shell, PendingEvents events);
void ResumeMonitor(Host& host);

// What a stream carries: a manual operation's moves (not paced), or a job's approach move and
// program, whose segments go into the link's stream index for the look-ahead.
enum class StreamPart { Manual, Approach, Program };

// Encodes `lines` from `startLine` into the link's stream queue (emptied first when asked, and
// a new stream begun), under the queue's lock; only while nothing streams.
void EncodeIntoStream(Host& host, gcode::LineList& lines, int32_t startLine, bool clearFirst,
                      base::MessageLog* log, const base::ProgressCallback& progress,
                      StreamPart part = StreamPart::Manual);

}  // namespace zelvo::ops
