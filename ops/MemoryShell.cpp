/*
 * Turns each display call into a stored value, an appended list entry or a counter, and hands the
 * results back through getters that return copies. Setters and getters take the same non-recursive
 * mutex for the length of one call, so a method that already holds it must not call another that
 * locks. The jog flag is atomic and the message-box pointer is fixed at construction, so both are
 * read without the lock. Nothing is drawn and no call waits for a window.
 */
#include "ops/MemoryShell.h"

namespace zelvo::ops {

namespace {
constexpr std::size_t kHistoryLimit = 4096;
// The result indexes two-element arrays without a range check, so a FeedRow must have the value 0
// or 1.
std::size_t RowIndex(FeedRow row) {
  return static_cast<std::size_t>(row);
}
}  // namespace

// A given `boxes` is not owned and must outlive the shell. With null the pointer refers to the
// shell's own member, which lives exactly as long.
MemoryShell::MemoryShell(base::MessageBoxes* boxes) : boxes_(boxes ? boxes : &recorded_) {}

void MemoryShell::SetFieldText(TextField field, std::string_view text) {
  std::lock_guard lock(mutex_);
  fields_[field] = std::string(text);
}

// Looks up with find, since operator[] would insert an entry and cannot be used on a const map. A
// field never set reads as empty text.
std::string MemoryShell::FieldText(TextField field) const {
  std::lock_guard lock(mutex_);
  auto it = fields_.find(field);
  return it == fields_.end() ? std::string() : it->second;
}

// The first write to a bar creates it with zeros in its other values. The three bar setters are
// independent and do not clamp, so a position may exceed the range top.
void MemoryShell::SetBarPageLength(SpeedBar bar, int32_t length) {
  std::lock_guard lock(mutex_);
  bars_[bar].pageLength = length;
}

void MemoryShell::SetBarRangeTop(SpeedBar bar, int32_t top) {
  std::lock_guard lock(mutex_);
  bars_[bar].rangeTop = top;
}

void MemoryShell::SetBarPosition(SpeedBar bar, int32_t position) {
  std::lock_guard lock(mutex_);
  bars_[bar].position = position;
}

void MemoryShell::SetDriveUse(FeedRow row, int32_t percent) {
  std::lock_guard lock(mutex_);
  driveUse_[RowIndex(row)] = percent;
}

int32_t MemoryShell::DriveUse(FeedRow row) const {
  std::lock_guard lock(mutex_);
  return driveUse_[RowIndex(row)];
}

void MemoryShell::SetFeedOption(FeedRow row, FeedOption option) {
  std::lock_guard lock(mutex_);
  options_[RowIndex(row)] = option;
}

FeedOption MemoryShell::SelectedFeedOption(FeedRow row) const {
  std::lock_guard lock(mutex_);
  return options_[RowIndex(row)];
}

void MemoryShell::SetProgramFeedCaption(FeedRow row, std::string_view text) {
  std::lock_guard lock(mutex_);
  feedCaptions_[RowIndex(row)] = std::string(text);
}

void MemoryShell::SetStatusText(int32_t field, std::string_view text) {
  std::lock_guard lock(mutex_);
  // Trimming comes before the append, so the newest text is always kept. With 4096 texts stored,
  // the oldest 2048 go and the new one becomes number 2049; dropping half at a time keeps the
  // costly shift of the vector rare.
  auto& history = status_[field];
  if (history.size() >= kHistoryLimit)  // a long job rewrites the timer for hours
    history.erase(history.begin(), history.begin() + kHistoryLimit / 2);
  history.emplace_back(text);
}

void MemoryShell::SetStatusProgress(int32_t value) {
  std::lock_guard lock(mutex_);
  progress_ = value;
}

void MemoryShell::SetCoordinateText(CoordinateField field, std::string_view text) {
  std::lock_guard lock(mutex_);
  coordinates_[static_cast<std::size_t>(field)] = std::string(text);
}

void MemoryShell::SetCoordinatesEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  coordinatesEnabled_ = enabled;
}

void MemoryShell::SetProgramRowCount(int32_t rows) {
  std::lock_guard lock(mutex_);
  rowCount_ = rows;
}

void MemoryShell::SelectExecutingLine(int32_t line) {
  std::lock_guard lock(mutex_);
  selections_.push_back(line);
}

// -1 means no line has been selected yet.
int32_t MemoryShell::SelectedProgramRow() const {
  std::lock_guard lock(mutex_);
  return selections_.empty() ? -1 : selections_.back();
}

void MemoryShell::ResetDisplayCursor() {
  std::lock_guard lock(mutex_);
  ++cursorResets_;
}

void MemoryShell::DrawPlot(int32_t mode) {
  std::lock_guard lock(mutex_);
  plotDraws_.push_back(mode);
}

void MemoryShell::UpdateToolMarker(const std::array<int32_t, 8>&) {
  std::lock_guard lock(mutex_);
  ++markerUpdates_;
}

base::MessageBoxes& MemoryShell::Boxes() {
  return *boxes_;
}

void MemoryShell::FocusMainWindow() {
  std::lock_guard lock(mutex_);
  ++focusCount_;
}

bool MemoryShell::ProcessPendingEvent() {
  return false;
}

void MemoryShell::DiscardPendingEvents() {}

// The callback holds a bare `this`, so it must not be called after the shell is gone. The two
// setters lock one after the other, so another thread may briefly see the new value beside the old
// text. Text goes to field 2, which the monitor's run timer also writes.
base::ProgressCallback MemoryShell::Progress() {
  return [this](int32_t value, std::string_view text) {
    SetStatusProgress(value);
    SetStatusText(2, text);
  };
}

// One flag stands for whichever jog key is asked about; a key of 0 or below is never held.
bool MemoryShell::IsJogControlHeld(int32_t jogKey) const {
  return jogKey > 0 && jogHeld_.load();
}

// Only counts and leaves the jog key alone, so the monitor posts again on each pass until
// something else clears the key or the control reads as held.
void MemoryShell::PostJogReleased() {
  std::lock_guard lock(mutex_);
  ++jogReleasePosts_;
}

MemoryShell::BarState MemoryShell::Bar(SpeedBar bar) const {
  std::lock_guard lock(mutex_);
  auto it = bars_.find(bar);
  return it == bars_.end() ? BarState{} : it->second;
}

std::string MemoryShell::ProgramFeedCaption(FeedRow row) const {
  std::lock_guard lock(mutex_);
  return feedCaptions_[RowIndex(row)];
}

// A field never written and one last set to empty text give the same result.
std::string MemoryShell::StatusText(int32_t field) const {
  std::lock_guard lock(mutex_);
  auto it = status_.find(field);
  return it == status_.end() || it->second.empty() ? std::string() : it->second.back();
}

std::vector<std::string> MemoryShell::StatusHistory(int32_t field) const {
  std::lock_guard lock(mutex_);
  auto it = status_.find(field);
  return it == status_.end() ? std::vector<std::string>{} : it->second;
}

int32_t MemoryShell::StatusProgress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::string MemoryShell::CoordinateText(CoordinateField field) const {
  std::lock_guard lock(mutex_);
  return coordinates_[static_cast<std::size_t>(field)];
}

bool MemoryShell::CoordinatesEnabled() const {
  std::lock_guard lock(mutex_);
  return coordinatesEnabled_;
}

int32_t MemoryShell::ProgramRowCount() const {
  std::lock_guard lock(mutex_);
  return rowCount_;
}

std::vector<int32_t> MemoryShell::SelectedRows() const {
  std::lock_guard lock(mutex_);
  return selections_;
}

std::vector<int32_t> MemoryShell::PlotDraws() const {
  std::lock_guard lock(mutex_);
  return plotDraws_;
}

int32_t MemoryShell::MarkerUpdates() const {
  std::lock_guard lock(mutex_);
  return markerUpdates_;
}

int32_t MemoryShell::CursorResets() const {
  std::lock_guard lock(mutex_);
  return cursorResets_;
}

int32_t MemoryShell::FocusCount() const {
  std::lock_guard lock(mutex_);
  return focusCount_;
}

int32_t MemoryShell::JogReleasePosts() const {
  std::lock_guard lock(mutex_);
  return jogReleasePosts_;
}

}  // namespace zelvo::ops
