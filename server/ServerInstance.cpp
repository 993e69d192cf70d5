/*
 * Turns the command line into a running server and the way it ends into an exit status. ServeMain
 * fills a ServerSettings, and the ServerInstance built from it brings up the data folder, log,
 * database, key pair, protocol, front end and optional dashboard in that order, because the later
 * parts use the earlier ones. Run then blocks until the front end ends. A termination signal
 * arrives on another thread, which reaches the instance through a static pointer guarded by a
 * mutex and calls Stop until serving is over.
 */
#include "ServerInstance.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include "CommandLine.h"
#include "Text.h"
#include "posix/PrivateFiles.h"
#include "posix/Signals.h"

namespace Quenwick::Server {

void PrepareDataFolder(const std::string& folder) {
  if (folder.empty()) throw UsageError("--data DIR is required");
  const auto parent = std::filesystem::path(folder).parent_path();
  // A bare name such as "data" has an empty parent path and skips this step. Only the parents are
  // made here; the folder itself is left to PreparePrivateFolder, which deals with its
  // permissions.
  if (!parent.empty() && !std::filesystem::exists(parent)) std::filesystem::create_directories(parent);
  PreparePrivateFolder(folder);
  // Files of a server that ran before its umask was set, or copied in.
  for (const char* name : {"qwserver.db", "qwserver.db-wal", "qwserver.db-shm", "qwserver.log", "qwserver.log.1"}) {
    // On a first start none of these files exist yet, so MakeOwnerOnly has to accept a missing
    // one.
    MakeOwnerOnly((std::filesystem::path(folder) / name).string());
  }
}

// Members are destroyed in reverse order of declaration, so the dashboard, front end and protocol
// go before the database and log they were given references to. Keep that order in the class when
// adding members.
ServerInstance::ServerInstance(ServerSettings s) : settings(std::move(s)) {
  // Has to come first: the log file, the SQLite database and the key pair are all opened in this
  // folder.
  PrepareDataFolder(settings.dataFolder);
  log = std::make_unique<ServerLog>((std::filesystem::path(settings.dataFolder) / "qwserver.log").string(),
                                    settings.logToStderr, settings.logMaxBytes);
  // One connection per request thread, so no request waits for a connection.
  database =
      Database::Open(settings.dataFolder, settings.databaseUrl, settings.listen.threads, settings.databasePassword);
  // The schema must exist before the identity is claimed in the database.
  CreateSchema(*database);
  ServerKeyPair key = ServerKeyPair::LoadOrCreate(settings.dataFolder);
  // Needs the key's public half, so it must run before the key is moved into the protocol on the
  // next line.
  ClaimServerIdentity(*database, key.PublicModulusText(), IsoTime(NowUnixSeconds()));
  protocol = std::make_unique<Protocol>(*database, std::move(key), *log, settings.protocol);
  frontEnd = std::make_unique<HttpFrontEnd>(*protocol, settings.listen);
  // Binding here rather than in Run lets a caller ask for the port before serving starts, and
  // makes an address that cannot be bound show up at construction.
  port = frontEnd->Bind();
  if (settings.dashboard) {
    // A copy, so the stored settings stay as given. The dashboard gets the same data folder,
    // database and certificate as the main server.
    DashboardOptions options = *settings.dashboard;
    options.dataFolder = settings.dataFolder;
    options.databaseUrl = settings.databaseUrl;
    options.databasePassword = settings.databasePassword;
    options.certFile = settings.listen.certFile;
    options.keyFile = settings.listen.keyFile;
    dashboard = std::make_unique<DashboardServer>(std::move(options), *log);
  }
}

bool ServerInstance::Run() {
  // Started first because the front end's Run does not return until serving ends.
  if (dashboard) dashboard->Start();
  const bool served = frontEnd->Run();
  // Stop may already have stopped the dashboard from the signal thread, so DashboardServer::Stop
  // must bear being called twice.
  if (dashboard) dashboard->Stop();
  return served;
}

// The signal thread calls this every 50 milliseconds until serving ends, possibly before Run has
// begun, so both Stop calls must tolerate repetition.
void ServerInstance::Stop() {
  if (dashboard) dashboard->Stop();
  frontEnd->Stop();
}

std::string DatabasePassword(const CommandLine& line) {
  const std::string url = line.ValueOr("db", "");
  // A password on the command line is shown to every user of the machine
  // (ps, /proc); it comes from a file, or from libpq's own PGPASSWORD or
  // PGPASSFILE.
  const auto scheme = url.find("://");
  const auto at = url.find('@');
  if ((scheme != std::string::npos && at != std::string::npos && url.find(':', scheme + 3) < at) ||
      url.find("password=") != std::string::npos) {
    throw UsageError("--db takes no password: give it in --db-password-file FILE or in PGPASSWORD");
  }
  const auto file = line.Value("db-password-file");
  // Empty means that no file was named, which leaves libpq to its own sources.
  if (!file) return {};
  auto text = ReadPrivateFile(*file);
  if (!text) throw UsageError("--db-password-file " + *file + " does not exist");
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  // Only line ends were stripped; blanks at the end of the line remain part of the password.
  return *text;
}

namespace {

// The defaults in parentheses are typed by hand, while the real ones mostly live in ListenOptions,
// ProtocolOptions and ServerLog, so change both together. A new option also needs its name in
// ServeMain's list and a line that reads it.
constexpr const char* kUsage =
    "usage: qwserver --data DIR --listen HOST:PORT [options]\n"
    "       qwserver admin --data DIR [--db URL] COMMAND ...   (qwserver admin help)\n"
    "options:\n"
    "  --base PATH                    base path of the protocol (/kt.req)\n"
    "  --db postgresql://USER@HOST/DB PostgreSQL instead of SQLite; the password from\n"
    "  --db-password-file FILE        this file (owner-only), or PGPASSWORD, never the URL\n"
    "  --cert FILE --key FILE         serve https\n"
    "  --public-url URL               scheme and host clients use, for upload addresses\n"
    "  --threads N                    request threads and database connections (16)\n"
    "  --log-stderr                   copy the log lines to standard error\n"
    "  --dashboard [ADDRESS:]PORT     serve the web dashboard there (address 127.0.0.1;\n"
    "                                 https with --cert and --key; accounts: admin user)\n"
    "limits:\n"
    "  --max-body BYTES               largest request body (16 MiB)\n"
    "  --max-log BYTES                largest uploaded event log, uncompressed (four times\n"
    "                                 the product's filesizethreshold; 4 MiB when unset)\n"
    "  --max-log-lines N              event lines stored of one upload (one per 32 bytes\n"
    "                                 of the log limit: 131072 for 4 MiB)\n"
    "  --max-field BYTES              of every stored client text (2048)\n"
    "  --sync-interval SECONDS        an installation's syncs, on average, at most one per (60)\n"
    "  --sync-burst N                 syncs of an installation allowed in a row (10)\n"
    "  --replay-window SECONDS        signed requests remembered against replays (604800)\n"
    "  --max-requests-per-installation N  signed requests of one installation in 10 minutes (120)\n"
    "  --registrations-per-minute N   from one remote address (30)\n"
    "  --max-body-memory BYTES        request bodies held at once, in all (64 MiB)\n"
    "  --max-header-bytes BYTES       header section of one request (16384)\n"
    "  --max-header-lines N           header lines of one request (64)\n"
    "  --request-timeout SECONDS      one request, headers and body, and one answer (20)\n"
    "  --max-connections N            connections open at once (2000)\n"
    "  --max-connections-per-address N  from one remote address (64)\n"
    "  --max-queue N                  whole requests waiting for a request thread (256)\n"
    "  --max-server-log BYTES         qwserver.log before it moves to qwserver.log.1 (16 MiB)\n"
    "  --max-refusal-rows N           rows of refusal counts kept (100000)\n";

// Zero is refused like a negative number or plain text, so no limit read through here can be
// turned off with 0.
std::size_t SizeOption(const CommandLine& line, const std::string& name, std::size_t fallback) {
  const auto text = line.Value(name);
  if (!text) return fallback;
  const auto value = ParseInt(*text);
  if (!value || *value <= 0) throw UsageError("--" + name + " takes a positive whole number");
  return static_cast<std::size_t>(*value);
}

}  // namespace

int ServeMain(const std::vector<std::string>& args) {
  // Every file the server makes is its user's alone, whatever it inherited.
  ::umask(077);
  try {
    // The first list holds options that take a value, the second plain flags.
    const CommandLine line(args,
                           {"data",
                            "listen",
                            "base",
                            "db",
                            "cert",
                            "key",
                            "max-body",
                            "max-log",
                            "threads",
                            "public-url",
                            "max-body-memory",
                            "max-header-bytes",
                            "max-header-lines",
                            "request-timeout",
                            "max-connections",
                            "max-connections-per-address",
                            "max-queue",
                            "max-refusal-rows",
                            "max-server-log",
                            "max-log-lines",
                            "max-field",
                            "sync-interval",
                            "sync-burst",
                            "replay-window",
                            "max-requests-per-installation",
                            "registrations-per-minute",
                            "db-password-file",
                            "dashboard"},
                           {"log-stderr", "help"});
    // Answered before anything is validated, so --help works without --data.
    if (line.Flag("help")) {
      std::cout << kUsage;
      return 0;
    }
    if (!line.Positional().empty()) throw UsageError("unexpected argument " + line.Positional().front());
    ServerSettings settings;
    settings.dataFolder = line.ValueOr("data", "");
    settings.databaseUrl = line.ValueOr("db", "");
    settings.databasePassword = DatabasePassword(line);
    const std::string listen = line.ValueOr("listen", "127.0.0.1:8080");
    // The last colon separates the port, so an IPv6 host keeps its own: "[::1]:8080" splits into
    // "[::1]" and 8080.
    const auto colon = listen.rfind(':');
    const auto port = colon == std::string::npos ? std::nullopt : ParseInt(listen.substr(colon + 1));
    // Port 0 is allowed; the port that Bind reports is then the one printed below. This check also
    // covers text without a colon, so the substr that follows can rely on there being one.
    if (!port || *port < 0 || *port > 65535) throw UsageError("--listen takes HOST:PORT");
    settings.listen.host = listen.substr(0, colon);
    settings.listen.port = static_cast<int>(*port);
    settings.listen.certFile = line.ValueOr("cert", "");
    settings.listen.keyFile = line.ValueOr("key", "");
    settings.listen.maxBodyBytes = SizeOption(line, "max-body", settings.listen.maxBodyBytes);
    settings.listen.threads = SizeOption(line, "threads", settings.listen.threads);
    settings.listen.maxBodyMemory = SizeOption(line, "max-body-memory", settings.listen.maxBodyMemory);
    settings.listen.maxHeaderBytes = SizeOption(line, "max-header-bytes", settings.listen.maxHeaderBytes);
    settings.listen.maxHeaderLines = SizeOption(line, "max-header-lines", settings.listen.maxHeaderLines);
    // Capped at an hour, which also keeps the cast to int in range: 5000 becomes 3600.
    settings.listen.requestSeconds =
        static_cast<int>(std::min<std::size_t>(SizeOption(line, "request-timeout", 20), 3600));
    settings.listen.maxConnections = SizeOption(line, "max-connections", settings.listen.maxConnections);
    settings.listen.maxConnectionsPerAddress =
        SizeOption(line, "max-connections-per-address", settings.listen.maxConnectionsPerAddress);
    settings.listen.maxQueuedRequests = SizeOption(line, "max-queue", settings.listen.maxQueuedRequests);
    // The memory for all bodies must hold at least one of the largest size. With --max-body at 100
    // MiB and the memory left at 64 MiB, the memory is raised to 100 MiB.
    if (settings.listen.maxBodyMemory < settings.listen.maxBodyBytes)
      settings.listen.maxBodyMemory = settings.listen.maxBodyBytes;
    settings.protocol.base = line.ValueOr("base", settings.protocol.base);
    // The empty test guards front(). Slashes at the end are then dropped, so "/kt.req/" becomes
    // "/kt.req", while a lone "/" stays.
    if (settings.protocol.base.empty() || settings.protocol.base.front() != '/') {
      throw UsageError("--base must start with '/'");
    }
    while (settings.protocol.base.size() > 1 && settings.protocol.base.back() == '/') settings.protocol.base.pop_back();
    settings.protocol.maxLogBytes = SizeOption(line, "max-log", settings.protocol.maxLogBytes);
    settings.protocol.maxLogLines = SizeOption(line, "max-log-lines", settings.protocol.maxLogLines);
    settings.protocol.maxFieldBytes = SizeOption(line, "max-field", settings.protocol.maxFieldBytes);
    // Wraps SizeOption for the signed 64-bit settings; a larger value is cut to 2^40, so the cast
    // back cannot turn negative.
    const auto count = [&](const char* name, std::int64_t fallback) {
      return static_cast<std::int64_t>(
          std::min<std::size_t>(SizeOption(line, name, static_cast<std::size_t>(fallback)), std::size_t{1} << 40));
    };
    settings.protocol.syncIntervalSeconds = count("sync-interval", settings.protocol.syncIntervalSeconds);
    settings.protocol.syncBurst = count("sync-burst", settings.protocol.syncBurst);
    settings.protocol.replayWindowSeconds = count("replay-window", settings.protocol.replayWindowSeconds);
    settings.protocol.maxRequestsPerTenMinutes =
        count("max-requests-per-installation", settings.protocol.maxRequestsPerTenMinutes);
    settings.protocol.registrationsPerMinute =
        count("registrations-per-minute", settings.protocol.registrationsPerMinute);
    settings.protocol.publicUrl = line.ValueOr("public-url", "");
    settings.logToStderr = line.Flag("log-stderr");
    settings.logMaxBytes = SizeOption(line, "max-server-log", settings.logMaxBytes);
    settings.protocol.maxRefusalRows = SizeOption(line, "max-refusal-rows", settings.protocol.maxRefusalRows);
    if (const auto dashboard = line.Value("dashboard")) {
      // Without a colon the whole text is the port. "8081" and ":8081" both keep the default
      // address, since only a colon after the first character sets a host.
      const auto at = dashboard->rfind(':');
      const auto dashboardPort = ParseInt(at == std::string::npos ? *dashboard : dashboard->substr(at + 1));
      if (!dashboardPort || *dashboardPort < 0 || *dashboardPort > 65535)
        throw UsageError("--dashboard takes [ADDRESS:]PORT");
      settings.dashboard.emplace();
      if (at != std::string::npos && at > 0) settings.dashboard->host = dashboard->substr(0, at);
      settings.dashboard->port = static_cast<int>(*dashboardPort);
    }

    // Before any thread starts, so that all of them leave the signals to one.
    // A signal that comes before the server has begun to serve would find
    // nothing to stop, so the stopper repeats until serving has ended.
    // Static: the signal thread outlives this call when it fails early.
    static std::mutex runningGuard;
    // Points at the server only while it may be stopped, and is read and written under
    // runningGuard.
    static ServerInstance* running = nullptr;
    static std::atomic<bool> stopRequested{false};
    static std::atomic<bool> serving{true};
    CallOnTerminationSignal([] {
      // Set before the first try, so a signal that arrives during construction is seen by the
      // check in front of Run.
      stopRequested = true;
      while (serving) {
        {
          // Held during Stop, so the main thread cannot clear the pointer and go on to destroy the
          // server in the middle of the call. The pause is outside the lock to let that thread in.
          std::lock_guard lock(runningGuard);
          if (running != nullptr) running->Stop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    // Takes a copy of the settings; the local ones are still read for the messages below.
    ServerInstance server(settings);
    {
      std::lock_guard lock(runningGuard);
      running = &server;
    }
    const bool tls = !settings.listen.certFile.empty();
    server.Log().Write("started on " + std::string(tls ? "https://" : "http://") + settings.listen.host + ":" +
                       std::to_string(server.Port()) + settings.protocol.base + " with " +
                       (settings.databaseUrl.empty() ? std::string("SQLite") : std::string("PostgreSQL")));
    // The port comes from the server, not the settings, because they differ when 0 was asked for.
    // std::endl flushes, so a program reading the output through a pipe sees the line at once.
    std::cout << "listening on " << settings.listen.host << ":" << server.Port() << std::endl;
    if (settings.dashboard) {
      const std::string address = (tls ? "https://" : "http://") + settings.dashboard->host + ":" +
                                  std::to_string(server.DashboardPort()) + "/";
      server.Log().Write("dashboard on " + address);
      std::cout << "dashboard on " << address << std::endl;
    }
    // A signal that came during startup skips serving and counts as a normal stop, status 0. One
    // that comes just after this test is covered by the repeated Stop calls.
    const bool served = stopRequested || server.Run();
    {
      // Waits for a Stop in progress; after this the signal thread finds no server to call.
      std::lock_guard lock(runningGuard);
      running = nullptr;
    }
    // Ends the signal thread's loop.
    serving = false;
    server.Log().Write(served ? "stopped" : "stopped: serving failed");
    return served ? 0 : 1;
  } catch (const UsageError& error) {
    // Mistakes in the options give status 2 and the usage text. Other exceptions, such as a
    // database that does not open, fall to the next handler and give 1, the same status as failed
    // serving.
    std::cerr << "qwserver: " << error.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "qwserver: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace Quenwick::Server
