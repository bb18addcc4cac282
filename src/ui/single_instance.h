#pragma once
// SingleInstance: one running window per user and settings file. The first
// program holds a lock file and listens on a local socket (its own user
// only); a second start finds the lock held, connects, asks for the window to
// come to the front and ends, so a settings file never has two writers. The
// lock and the socket of a program that crashed are taken over.
// Errors: a socket that cannot be listened on leaves the program running
// alone (claim() true, listening() false, listen_error() says why). Threads: window thread only;
// showRequested is emitted there.

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>

namespace zantiro::ui {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // "zantiro-<uid>-<hash of the settings file's absolute path>"; a name
  // without "/" lives in the temporary folder, as QLocalServer places it.
  static QString server_name(const std::filesystem::path& settings_file);

  explicit SingleInstance(QString name, QObject* parent = nullptr);

  // True when this program is the one to run (it now listens); false when
  // another already runs and was asked to show its window.
  bool claim();
  bool listening() const { return server_.isListening(); }
  // Why the socket could not be listened on, after claim(); "" otherwise.
  const QString& listen_error() const { return listen_error_; }
  const QString& name() const { return name_; }

 signals:
  // A later start asked for the window.
  void showRequested();

 private:
  bool ask_running_instance();
  void take_connection();
  void read_requests(QLocalSocket& socket);

  QString name_;
  QString listen_error_;
  QLockFile lock_;
  QLocalServer server_;
};

}  // namespace zantiro::ui
