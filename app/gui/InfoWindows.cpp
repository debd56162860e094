/*
 * Shows controller data in two windows with different lifetimes. The information dialog lives on
 * the stack of its call, and a timer rebuilds its text from the link while the dialog's own event
 * loop runs. The debug window is created on the heap and deletes itself on closing; the guarded
 * pointer to it then turns null, which both permits a new window and makes later values be
 * dropped.
 */
#include "app/gui/InfoWindows.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "app/gui/MainWindow.h"
#include "link/Monitor.h"

namespace zelvo::app {

namespace {

QString InfoText(const link::ControllerLink& link) {
  QString text;
  for (const std::string& line : link::ControllerInfoLines(link))
    text += QString::fromUtf8(line) + '\n';
  return text;
}

}  // namespace

InfoWindows::~InfoWindows() {
  // The pointer is null if the window is already gone, and deleting null does nothing.
  delete debug_.data();
}

void InfoWindows::ShowControllerInfo() {
  QDialog dialog(&window_);
  dialog.setWindowTitle(QString());
  dialog.setFixedSize(450, 450);
  auto* text = new QPlainTextEdit(&dialog);
  text->setGeometry(18, 20, 412, 380);
  text->setReadOnly(true);
  text->setObjectName(QStringLiteral("infoText"));
  auto* close = new QPushButton(QString::fromUtf8("Закрыть"), &dialog);
  close->setGeometry(160, 410, 120, 30);
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
  const link::ControllerLink& link = window_.host().link;
  text->setPlainText(InfoText(link));
  QTimer refresh;  // timer 111
  QObject::connect(&refresh, &QTimer::timeout, text, [text, &link] {
    // Replacing the whole text resets the scroll position, so it is saved first and put back
    // afterwards.
    const int scroll = text->verticalScrollBar()->value();
    text->setPlainText(InfoText(link));
    text->verticalScrollBar()->setValue(scroll);
  });
  refresh.start(330);
  // Clears itself when the dialog is destroyed on return.
  info_ = &dialog;
  dialog.exec();
  refresh.stop();
}

void InfoWindows::OpenPositionDebug() {
  if (debug_) {
    debug_->raise();
    return;
  }
  auto* w = new QWidget(&window_, Qt::Window);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowTitle(QString());
  w->resize(600, 400);
  auto* caption = new QLabel(QString::fromUtf8("POS отладка"), w);
  caption->setGeometry(16, 4, 78, 16);
  const int rows[] = {24, 44, 64, 84};
  for (int i = 0; i < 4; ++i) {
    debugFields_[i] = new QLineEdit(w);
    debugFields_[i]->setGeometry(32, rows[i], i == 3 ? 56 : 54, 20);
    debugFields_[i]->setReadOnly(true);
  }
  debug_ = w;
  w->show();
}

void InfoWindows::ShowPositionDebug(int32_t a, int32_t b, int32_t c, int32_t d) {
  // The field pointers are not cleared when the window dies, so they may be used only while debug_
  // is set.
  if (!debug_) return;
  const int32_t values[] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) debugFields_[i]->setText(QString::number(values[i]));
}

}  // namespace zelvo::app
