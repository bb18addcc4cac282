#include "ui/single_instance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace zantiro::ui {

namespace {

constexpr int kWaitMilliseconds = 2000;
constexpr int kAskAttempts = 20;
constexpr unsigned long kAskPauseMilliseconds = 100;
const QByteArray kShowRequest = QByteArrayLiteral("show\n");

QString lock_path(const QString& name) {
  const QString base = name.contains(u'/') ? name : QDir::tempPath() + u'/' + name;
  return base + QStringLiteral(".lock");
}

}  // namespace

QString SingleInstance::server_name(const std::filesystem::path& settings_file) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(settings_file, error);
  if (error) absolute = std::filesystem::absolute(settings_file, error);
  const QByteArray path = QByteArray::fromStdString(absolute.string());
  const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
  return QStringLiteral("zantiro-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(16)));
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), lock_(lock_path(name_)) {
  // Only a lock whose program is gone is stale, however old it is.
  lock_.setStaleLockTime(0);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::take_connection);
}

bool SingleInstance::claim() {
  // The lock decides, not the socket: listening replaces a socket file that
  // is there, so two starts at once could both listen.
  if (lock_.tryLock(0)) {
    // A socket left here belongs to a program that is gone.
    QLocalServer::removeServer(name_);
    if (!server_.listen(name_)) listen_error_ = server_.errorString();
    return true;
  }
  // The holder lives; it may not listen yet if it has only just started.
  for (int attempt = 0; attempt < kAskAttempts; ++attempt) {
    if (ask_running_instance()) return false;
    QThread::msleep(kAskPauseMilliseconds);
  }
  // A holder that never answers still owns the settings.
  return false;
}

bool SingleInstance::ask_running_instance() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kWaitMilliseconds)) return false;
  socket.write(kShowRequest);
  socket.waitForBytesWritten(kWaitMilliseconds);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kWaitMilliseconds);
  return true;
}

void SingleInstance::take_connection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // The socket goes once its peer is gone; the server, its parent, takes
    // whatever is left when it closes.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_requests(*socket); });
    // The request may have come in before the connections above.
    read_requests(*socket);
  }
}

void SingleInstance::read_requests(QLocalSocket& socket) {
  while (socket.canReadLine()) {
    if (socket.readLine(kShowRequest.size() + 1) == kShowRequest) emit showRequested();
  }
  // Only short requests come here; a peer that sends anything else is cut off.
  if (socket.bytesAvailable() > kShowRequest.size()) socket.abort();
}

}  // namespace zantiro::ui
