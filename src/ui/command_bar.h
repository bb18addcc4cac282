#pragma once
// CommandBar: the row of seven picture buttons across the top of the main
// window, each a picture with its caption beneath, with a separator after the
// fifth. A click emits commandTriggered with the button's number (1 to 7);
// what a command does is the main window's business. From the keyboard the
// buttons take the focus with Tab and press with Space or Enter, and Alt+1 to Alt+7
// (named in their tips) trigger them from anywhere in the window.
// Errors: none. Threads: window thread only.

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <memory>

namespace zantiro::ui {

class CommandBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCommands = 7;

  explicit CommandBar(QWidget* parent = nullptr);

  // The button of command n (1 to 7); nullptr for any other n.
  QToolButton* button(int n);
  // The caption of command n ("开始页面", ...); "" for any other n.
  static QString caption(int n);
  // Alt+n for command n.
  static QKeySequence key(int n);

 signals:
  void commandTriggered(int n);

 protected:
  // Enter presses a focused button, as Space does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QHBoxLayout layout_;
  std::array<QToolButton, kCommands> buttons_;
  std::array<std::unique_ptr<QShortcut>, kCommands> keys_;
  QFrame separator_;
};

}  // namespace zantiro::ui
