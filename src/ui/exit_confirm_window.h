#pragma once
// ExitConfirmWindow: the small "退出程序？" window that asks before the
// program ends. "确 定" ends the program with status 0, whatever is running
// (the session then stops its jobs; a run does not write its file);
// "取 消" only closes the window. It is application-modal but opened without
// a nested event loop, so nothing waits on it.
// Errors: none. Threads: window thread only.

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace zantiro::ui {

class ExitConfirmWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ExitConfirmWindow(QWidget* parent = nullptr);

  // Shows the window in front (again, if it is open already).
  void ask();
  // What "确 定" does with the exit status; by default it ends the
  // application's event loop. Tests put a recorder here.
  void set_quit_action(std::function<void(int status)> quit) { quit_ = std::move(quit); }

  QPushButton& confirm_button() { return confirm_; }
  QPushButton& cancel_button() { return cancel_; }

 private:
  QGridLayout layout_;
  QLabel question_;  // before the icon: the window's first label is its question
  QLabel icon_;      // a picture, not a button: pressing it did nothing
  QHBoxLayout buttons_;
  QPushButton confirm_;
  QPushButton cancel_;
  std::function<void(int)> quit_;
};

}  // namespace zantiro::ui
