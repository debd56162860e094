/*
 * Stamps a text, stores the line and hands it to the observer. One lock keeps whole additions in
 * order, while a second guards the lines and the observer just as long as they are touched.
 * Readers therefore do not wait for a slow observer.
 */
#include "base/MessageLog.h"

#include <fmt/format.h>

namespace zelvo::base {

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

MessageLog::MessageLog() : clock_(LocalNow) {}
MessageLog::MessageLog(Clock clock) : clock_(std::move(clock)) {}

void MessageLog::Add(std::string_view text) {
  // The stamp is taken in the same order as the lines are stored, so stamps never go back.
  std::lock_guard order(notifyMutex_);
  const std::tm t = clock_();
  std::string line = fmt::format("[{:02}:{:02}:{:02}] {}", t.tm_hour, t.tm_min, t.tm_sec, text);
  Observer observer;
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    // Copied so that it can be called after the lock is released; an observer may then read the
    // log or replace itself without deadlock.
    observer = observer_;
  }
  if (observer) observer(line);
}

std::vector<std::string> MessageLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t MessageLog::Count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::string MessageLog::Last() const {
  std::lock_guard lock(mutex_);
  return lines_.empty() ? std::string() : lines_.back();
}

void MessageLog::SetObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

}  // namespace zelvo::base
