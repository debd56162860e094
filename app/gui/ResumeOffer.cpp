#include "app/gui/ResumeOffer.h"

#include <fmt/format.h>

#include <QPushButton>
#include <QTimer>

#include "app/gui/MainWindow.h"
#include "app/gui/QtShell.h"
#include "base/Clock.h"
#include "ops/JobResume.h"

namespace zelvo::app {

namespace {

constexpr int kConnectWaitMs = 30000;  // for the board, after the operator said yes
constexpr int64_t kSettleMs = 3000;    // for a board still running what it holds

void Tell(MainWindow& w, const std::string& text) {
  w.shell().Boxes().Show("Zelvo", text, base::MessageIcon::Warning);
}

// The checks against the journal, then the start button as the operator presses it.
void Resume(MainWindow& w) {
  ops::Host& host = w.host();
  const ops::ResumePlan plan = ops::PrepareResume(host, w.shell(), {}, kSettleMs);
  if (plan.verdict != ops::ResumeVerdict::Ready) return Tell(w, plan.message);
  host.shell.startLine.store(plan.line);
  w.controls().run.start->click();
}

// Waits for the board without holding the window, then resumes.
void ResumeWhenConnected(MainWindow& w, int64_t deadline) {
  if (w.host().link.connected.load() == 1 && !w.shell().IsPressed(ops::Button::Stop))
    return Resume(w);
  if (base::TickMs() > deadline) return Tell(w, "Нет контроллера: работа не продолжена.");
  QTimer::singleShot(100, &w, [&w, deadline] { ResumeWhenConnected(w, deadline); });
}

std::string OfferText(const ops::JobJournal& journal) {
  std::string text =
      fmt::format("Работа с файлом {} не завершена: контроллер выполнял строку {}.",
                  journal.program, journal.line < 0 ? journal.startLine : journal.line);
  if (journal.distrust != ops::Distrust::None && !journal.positionRestored)
    text += "\nПоложение станка недостоверно (" + ops::DistrustText(journal.distrust) +
            "). Продолжайте, только если машинные координаты верны (после поиска базы или "
            "установки вручную).";
  return text;
}

void Ask(MainWindow& w) {
  ops::JobJournal journal;
  if (!ops::PendingResume(w.host(), journal)) return;
  const std::string question = "Продолжить работу с этой строки?";
  if (!w.shell().Boxes().Ask("Zelvo", OfferText(journal), question, base::MessageIcon::Information))
    return;
  // A yes over an untrusted position is the operator's word that the coordinates are right.
  if (journal.distrust != ops::Distrust::None) ops::NotePositionRestored(w.host().machineFolder);
  ResumeWhenConnected(w, base::TickMs() + kConnectWaitMs);
}

}  // namespace

void OfferResume(MainWindow& window) {
  ops::JobJournal journal;
  if (!ops::PendingResume(window.host(), journal)) return;
  QTimer::singleShot(0, &window, [&window] { Ask(window); });
}

}  // namespace zelvo::app
