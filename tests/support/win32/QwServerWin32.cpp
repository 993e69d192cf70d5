// qwserver for the Windows tests under Wine: the server is a Linux program,
// which a Windows process can neither wait for nor signal, so the Linux-side
// driver (tests/support/qwserver_driver.py) that runs the test program starts
// it, stops it and runs its admin commands on request, over loopback.
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/LoopbackSockets.h"
#include "support/QwServer.h"

namespace Quenwick::Testing {
namespace {

namespace Sockets = Loopback::Sockets;
using namespace std::chrono_literals;

// Longer than any wait of the driver's own (admin commands: 120 s).
constexpr auto kAnswerLimit = 150s;

// One request to the driver: the first line of its answer and the bytes after it.
std::pair<std::string, std::string> Ask(const std::vector<std::string>& items) {
  const char* port = std::getenv("QW_SERVER_DRIVER");
  if (port == nullptr || *port == '\0') {
    throw std::runtime_error("no qwserver driver: run the program through tests/support/qwserver_driver.py");
  }
  std::string request;
  for (const auto& item : items) {
    if (!request.empty()) request += '\0';
    request += item;
  }
  const int socket = Sockets::ConnectTo(std::atoi(port));
  if (socket < 0) throw std::runtime_error("cannot reach the qwserver driver");
  std::string answer;
  bool complete = false;
  for (std::size_t sent = 0; sent < request.size();) {
    const long n = Sockets::Send(socket, request.data() + sent, request.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  Sockets::ShutdownSending(socket);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Sockets::WaitReadable(socket, 1s)) continue;
    char buffer[16384];
    const long n = Sockets::Receive(socket, buffer, sizeof buffer);
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  Sockets::Close(socket);
  const auto newline = answer.find('\n');
  if (!complete || newline == std::string::npos) throw std::runtime_error("no answer from the qwserver driver");
  return {answer.substr(0, newline), answer.substr(newline + 1)};
}

}  // namespace

ProgramRun RunAdminCommand(const QwServerSettings& settings, const std::vector<std::string>& args) {
  std::vector<std::string> items{"admin", settings.dataFolder, settings.databaseUrl};
  items.insert(items.end(), args.begin(), args.end());
  auto [status, output] = Ask(items);
  // A request the driver could not carry out answers "error ..." instead.
  if (status.empty() || (status[0] != '-' && (status[0] < '0' || status[0] > '9')))
    return ProgramRun{.status = -1001, .output = status + "\n" + output};
  return ProgramRun{.status = std::stoi(status), .output = std::move(output)};
}

std::vector<std::vector<std::string>> QueryServerDatabase(const std::string& dataFolder, const std::string& sql) {
  const auto [status, body] = Ask({"query", dataFolder, sql});
  if (status != "ok") throw std::runtime_error("query failed: " + status);
  std::vector<std::vector<std::string>> rows;
  std::size_t from = 0;
  for (std::size_t end; (end = body.find('\x1e', from)) != std::string::npos; from = end + 1) {
    auto& row = rows.emplace_back();
    std::size_t field = from;
    for (std::size_t at; (at = body.find('\x1f', field)) != std::string::npos && at < end; field = at + 1) {
      row.push_back(body.substr(field, at - field));
    }
    row.push_back(body.substr(field, end - field));
  }
  return rows;
}

QwServer::QwServer(QwServerSettings given) : settings(std::move(given)) {
  std::vector<std::string> items{"start", settings.dataFolder, settings.databaseUrl, std::to_string(settings.port),
                                 std::to_string(settings.threads)};
  items.insert(items.end(), settings.extra.begin(), settings.extra.end());
  const auto [line, rest] = Ask(items);
  // "ok ID PORT FOLDER", the folder as this program names it.
  if (!line.starts_with("ok ")) throw std::runtime_error("qwserver did not start: " + line);
  const auto portAt = line.find(' ', 3);
  const auto folderAt = line.find(' ', portAt + 1);
  driverId = std::stoi(line.substr(3, portAt - 3));
  port = std::stoi(line.substr(portAt + 1, folderAt - portAt - 1));
  settings.dataFolder = line.substr(folderAt + 1);
}

QwServer::~QwServer() {
  try {
    Stop();
  } catch (...) {
    // The driver stops every server it started when the program ends.
  }
}

int QwServer::Stop() {
  if (driverId == 0) return 0;
  const int id = std::exchange(driverId, 0);
  return std::stoi(Ask({"stop", std::to_string(id)}).first);
}

// The driver keeps the server's output and signals to itself; the tests that
// need them run on Linux only.
std::string QwServer::NextOutputLine() const { throw std::logic_error("not available under Wine"); }

void QwServer::Kill() { throw std::logic_error("not available under Wine"); }

}  // namespace Quenwick::Testing

