// Single instance: the first instance serves a local socket in the abstract namespace; a second instance
// started with a file sends the file's path there, prints the reply and ends.
//
// The socket's name is made of the instance name, the user id and a hash of the data folder, so that two
// data folders never collide; the server answers only clients of the same user.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/thread_record.h"

constexpr uint32_t kPipeBufferSize = 16384;
extern const char* const kInstanceName;

struct PipeServer {
  std::string instanceName;
  std::string socketName;  // abstract name (without the leading zero byte)
  int listenSocket = -1;
  ThreadRecord thread;
  std::atomic<uint8_t> active{0};
};
extern PipeServer gPipeServer;

// What a request's bytes ask for. A path is taken only whole: the client has finished writing, and the
// path fits the media request's text (kMediaRequestTextSize - 1 bytes) and holds no zero byte, so that
// the file opened is always the one named (never a shortened name that may be another file).
// A client that stops sending without ending its writing is refused as unfinished.
enum class PipeRequest : uint8_t { kPath, kEmpty, kTooLong, kZeroByte, kUnfinished };
PipeRequest pipeParseRequest(const char* bytes, size_t size, bool clientFinished);
// The reply a refused request gets (empty for kPath).
const char* pipeRequestRefusal(PipeRequest request);

// The abstract socket name of an instance name and a data folder.
std::string pipeSocketName(const std::string& instanceName, const std::string& dataFolder);

// Binds the socket and starts the server thread. False when another instance owns the name. Once the
// name is its own, a firstRequest (the instance's own file) is posted as the media request before any
// client is served, so that no handed-over file can take its place.
bool startPipeServer(PipeServer* server, const std::string& socketName, const char* firstRequest = nullptr);
// Ends the server: its thread stops waiting (for a client, a request or a debug-cartridge result) and
// is joined; the socket is closed.
void stopPipeServer(PipeServer* server);
// The path a second instance hands over: a relative one is joined to that instance's own working folder
// (the first instance runs in another), an absolute or empty one stays as it is.
std::string instanceAbsolutePath(const std::string& path, const std::string& workingFolder);
// The same with the process's working folder (the path as given when it cannot be read).
std::string instanceAbsolutePath(const std::string& path);
// Client side: how a hand-over ended. kServed: the reply acknowledges it (or is the debug-cartridge
// result); kRefused: the reply begins with "Refused:" and says why; kNoAnswer: the server closed the
// connection without a reply (the instance is ending); kBusy: the server's queue stayed full for the
// whole time-out; kNoServer: no instance owns the name.
enum class PipeHandOver : uint8_t { kServed, kRefused, kNoAnswer, kBusy, kNoServer };
// The reply of a server busy waiting for a debug-cartridge result, to the other clients that connect.
extern const char* const kPipeBusyRefusal;
// How long a client tries again while the server's queue of waiting clients is full.
constexpr uint32_t kPipeBusyTimeoutMs = 10000;
// Sends the path and stores the reply (empty when none).
PipeHandOver pipeClientHandOver(const std::string& socketName, const std::string& path, std::string* reply,
                                uint32_t busyTimeoutMs);
// The same with kPipeBusyTimeoutMs; false only when no server answers.
bool pipeClientSend(const std::string& socketName, const std::string& path, std::string* reply);
// What a second instance prints when its file was not handed over (kNoAnswer, kBusy, kNoServer); empty
// for kServed and kRefused, whose reply says it.
std::string pipeHandOverFailureText(PipeHandOver result, const std::string& path);
