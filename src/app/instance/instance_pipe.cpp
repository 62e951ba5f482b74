#include "app/instance/instance_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <climits>
#include <cstring>

#include "app/config/settings.h"
#include "platform/platform_time.h"
#include "app/startup/startup.h"
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "machine/emulation/debug_cart.h"

const char* const kInstanceName = "Morvex-C64-9f1c2e4a-5b7d-4e8a-a3c6-0d2b8e71f4c9";
const char* const kPipeBusyRefusal = "Refused: the running instance waits for a test result.";
PipeServer gPipeServer;

namespace {

// The server polls in slices so that it notices a stop request within this time.
constexpr int kPollSliceMs = 50;
// A client sends its whole request at once after connecting.
constexpr int kRequestTimeoutMs = 2000;

bool serverKeepsRunning(PipeServer* server) {
  return server->active.load(std::memory_order_acquire) && threadRecordRunning(&server->thread);
}

socklen_t makeAddress(const std::string& name, sockaddr_un* address) {
  memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  const size_t length = std::min(name.size(), sizeof(address->sun_path) - 1);
  memcpy(address->sun_path + 1, name.data(), length);  // sun_path[0] = 0: the abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// Waits until fd is readable; false when the server is told to stop first, or after timeoutMs (a
// negative time-out waits without limit).
bool waitReadable(PipeServer* server, int fd, int timeoutMs = -1) {
  pollfd p = {fd, POLLIN, 0};
  const uint32_t start = platformTickMs();
  while (serverKeepsRunning(server)) {
    const int n = poll(&p, 1, kPollSliceMs);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (timeoutMs >= 0 && platformTickMs() - start >= static_cast<uint32_t>(timeoutMs)) return false;
  }
  return false;
}

void sendAll(int client, const char* bytes, size_t size);

// While the server waits on behalf of one client, others that connect find it busy: they are let go at
// once with the refusal (their instance says so) instead of waiting unseen in the backlog.
void turnAwayWaitingClients(PipeServer* server, int timeoutMs) {
  pollfd p = {server->listenSocket, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  int other;
  do {
    other = accept4(server->listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
  } while (other < 0 && errno == EINTR);
  if (other < 0) return;
  sendAll(other, kPipeBusyRefusal, strlen(kPipeBusyRefusal));
  close(other);
}

bool peerIsSameUser(int fd) {
  ucred credentials;
  socklen_t size = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == getuid();
}

void sendAll(int client, const char* bytes, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(client, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
}

void serveClient(PipeServer* server, int client) {
  static char request[kPipeBufferSize + 1];
  size_t received = 0;
  bool finished = false;
  // The request is the client's bytes up to its end of writing. A client that connects and sends nothing
  // is dropped after a while, so that it cannot hold up the next one; one that sends more than a path
  // can hold is refused.
  while (received < kPipeBufferSize && waitReadable(server, client, kRequestTimeoutMs)) {
    const ssize_t n = read(client, request + received, kPipeBufferSize - received);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) finished = true;
    if (n <= 0) break;
    received += static_cast<size_t>(n);
  }
  if (received == 0 || !serverKeepsRunning(server)) return;
  const PipeRequest parsed = pipeParseRequest(request, received, finished);
  if (parsed != PipeRequest::kPath) {
    const char* refusal = pipeRequestRefusal(parsed);
    consoleEcho(&gConsoleLines, "%s (%zu bytes)\n", refusal, received);
    sendAll(client, refusal, strlen(refusal));
    return;
  }
  request[received] = '\0';
  debugCartClearEvent();
  consoleEcho(&gConsoleLines, "New file requested: \"%s\"\n", request);
  if (!postMediaRequest(request)) return;

  std::string reply = std::string("\"") + request + "\" received.";
  if (gDebugCartEnabled) {
    consoleEcho(&gConsoleLines, "Waiting for debugcart exit code...\n");
    // The wait ends with the test's result, or when the program stops.
    while (!gDebugCartEvent.load(std::memory_order_acquire)) {
      if (!serverKeepsRunning(server) || !gAppRunning.load(std::memory_order_acquire)) {
        // The result that ends the program may come just as it stops: it is still answered.
        if (gDebugCartEvent.load(std::memory_order_acquire)) break;
        return;
      }
      turnAwayWaitingClients(server, 1);
    }
    char text[64];
    snprintf(text, sizeof(text), "DEBUG CART result code: %d", gDebugCartExitCode.load());
    reply = text;
    debugCartClearEvent();
  }
  // Sent even while the server stops: the client is still connected and waits for this answer.
  sendAll(client, reply.data(), reply.size());
}

void pipeServerThread(void* argument) {
  PipeServer* server = static_cast<PipeServer*>(argument);
  while (serverKeepsRunning(server)) {
    if (!waitReadable(server, server->listenSocket)) continue;
    const int client = accept4(server->listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (peerIsSameUser(client)) serveClient(server, client);
    close(client);
  }
}

}  // namespace

PipeRequest pipeParseRequest(const char* bytes, size_t size, bool clientFinished) {
  if (size == 0) return PipeRequest::kEmpty;
  if (size > kMediaRequestTextSize - 1) return PipeRequest::kTooLong;
  if (!clientFinished) return PipeRequest::kUnfinished;
  if (memchr(bytes, 0, size) != nullptr) return PipeRequest::kZeroByte;
  return PipeRequest::kPath;
}

const char* pipeRequestRefusal(PipeRequest request) {
  switch (request) {
    case PipeRequest::kPath: return "";
    case PipeRequest::kEmpty: return "Refused: no path was sent.";
    case PipeRequest::kTooLong: return "Refused: the path is longer than 4095 bytes.";
    case PipeRequest::kZeroByte: return "Refused: the path holds a zero byte.";
    case PipeRequest::kUnfinished: return "Refused: the path was not finished in time.";
  }
  return "Refused.";
}

std::string pipeSocketName(const std::string& instanceName, const std::string& dataFolder) {
  // FNV-1a over the data folder's path.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : dataFolder) hash = (hash ^ c) * 1099511628211ull;
  char text[64];
  snprintf(text, sizeof(text), "-%u-%016llx", static_cast<unsigned>(getuid()), static_cast<unsigned long long>(hash));
  return instanceName + text;
}

bool startPipeServer(PipeServer* server, const std::string& socketName, const char* firstRequest) {
  stopPipeServer(server);
  server->socketName = socketName;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  const socklen_t length = makeAddress(socketName, &address);
  // Second instances started together wait in the queue for their turn (as many as the system allows).
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, SOMAXCONN) != 0) {
    close(fd);
    return false;
  }
  // The own file goes first, before any handed-over one can take the request slot.
  if (firstRequest) postMediaRequestIfIdle(firstRequest);
  server->listenSocket = fd;
  server->active.store(1, std::memory_order_release);
  if (!setThreadRecordFunction(&server->thread, pipeServerThread, server) || !startThreadRecord(&server->thread, false)) {
    server->active.store(0);
    close(fd);
    server->listenSocket = -1;
    return false;
  }
  return true;
}

void stopPipeServer(PipeServer* server) {
  server->active.store(0, std::memory_order_release);
  stopThreadRecord(&server->thread);
  if (server->listenSocket >= 0) close(server->listenSocket);
  server->listenSocket = -1;
}

std::string instanceAbsolutePath(const std::string& path, const std::string& workingFolder) {
  if (path.empty() || path[0] == '/' || workingFolder.empty()) return path;
  std::string folder = workingFolder;
  if (folder.back() != '/') folder += '/';
  return folder + (path.compare(0, 2, "./") == 0 ? path.substr(2) : path);
}

std::string instanceAbsolutePath(const std::string& path) {
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof(folder))) return path;
  return instanceAbsolutePath(path, folder);
}

PipeHandOver pipeClientHandOver(const std::string& socketName, const std::string& path, std::string* reply,
                                uint32_t busyTimeoutMs) {
  reply->clear();
  // The connection is made without waiting in connect: while the server's queue of waiting clients is
  // full the connection is tried again, up to the time-out.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return PipeHandOver::kNoServer;
  sockaddr_un address;
  const socklen_t length = makeAddress(socketName, &address);
  const uint32_t start = platformTickMs();
  for (;;) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || platformTickMs() - start >= busyTimeoutMs) {
      const bool busy = errno == EAGAIN;
      close(fd);
      return busy ? PipeHandOver::kBusy : PipeHandOver::kNoServer;
    }
    platformSleepMs(5);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const size_t size = std::min<size_t>(path.size(), kPipeBufferSize);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(fd, path.data() + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || reply->size() >= kPipeBufferSize) break;
    reply->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (reply->empty()) return PipeHandOver::kNoAnswer;
  return reply->compare(0, 8, "Refused:") == 0 ? PipeHandOver::kRefused : PipeHandOver::kServed;
}

bool pipeClientSend(const std::string& socketName, const std::string& path, std::string* reply) {
  return pipeClientHandOver(socketName, path, reply, kPipeBusyTimeoutMs) != PipeHandOver::kNoServer;
}

std::string pipeHandOverFailureText(PipeHandOver result, const std::string& path) {
  switch (result) {
    case PipeHandOver::kServed:
    case PipeHandOver::kRefused: return "";
    case PipeHandOver::kNoAnswer: return "The running instance ended without taking \"" + path + "\".";
    case PipeHandOver::kBusy: return "The running instance stayed busy: \"" + path + "\" was not handed over.";
    case PipeHandOver::kNoServer: return "No running instance answered: \"" + path + "\" was not handed over.";
  }
  return "";
}
