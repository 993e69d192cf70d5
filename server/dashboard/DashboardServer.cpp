/*
 * Serves the dashboard over HTTP or HTTPS. The constructor opens the database, creates its tables,
 * chooses the plain or the TLS server, installs the routes and binds the port, so a failure there
 * throws before any thread runs; Start then serves on a thread that the destructor stops and
 * joins. Sign-in checks a password and hands the browser a session token in a cookie, which
 * SessionOf turns back into a session on later requests. API reads need that session, while
 * changes and sign-out must also pass FromOwnPage.
 */
#include "dashboard/DashboardServer.h"

#include <httplib.h>

#include <map>
#include <stdexcept>

#include "RateLimiter.h"
#include "Text.h"
#include "dashboard/Accounts.h"
#include "dashboard/Actions.h"
#include "dashboard/Assets.h"
#include "dashboard/DashboardQueries.h"
#include "dashboard/JsonOut.h"
#include "dashboard/PasswordHash.h"
#include "dashboard/Sessions.h"
#include "db/SqlDatabase.h"

namespace Quenwick::Server {
namespace {

constexpr const char* kCookie = "qwdash";
// Nothing but this origin's own files: no inline script or style, no frames,
// no form posted elsewhere.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self';"
    " form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
constexpr std::size_t kDatabaseConnections = 4;
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// Splits a header such as "a=1; qwdash=abc" at the semicolons and trims each part, which gives
// "abc" here. The first match wins; without one the result is empty, which SessionOf takes as not
// signed in.
std::string CookieToken(const httplib::Request& request) {
  const std::string header = request.get_header_value("Cookie");
  for (const auto& part : Split(header, ";")) {
    const auto text = Trim(part);
    // The "=" belongs to the prefix, so that a cookie named "qwdash2" does not match.
    const std::string prefix = std::string(kCookie) + "=";
    if (StartsWith(text, prefix)) return std::string(text.substr(prefix.size()));
  }
  return {};
}

// Compares without stopping at the first difference, so that the time does not tell how much of a
// guessed token was right. Each pair's XOR is gathered in differ: equal characters add 0, 'a'
// against 'b' adds 3, and a bit once set stays set.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

// A request may repeat a parameter; the assignment keeps the last value, so "day=1&day=2" gives
// "2".
std::map<std::string, std::string> Parameters(const httplib::Request& request) {
  std::map<std::string, std::string> parameters;
  for (const auto& [name, value] : request.params) parameters[name] = value;
  return parameters;
}

// These answers depend on who is signed in, so no-store keeps them out of caches.
void Json(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(body, "application/json; charset=utf-8");
}

void JsonError(httplib::Response& response, int status, const std::string& message) {
  JsonOut out;
  out.Object().Key("error").String(message).End();
  Json(response, status, out.Take());
}

}  // namespace

// Holds references to the options and the log. The options are a member that DashboardServer
// declares before its state, so they outlive this object.
struct DashboardServer::State {
  DashboardOptions& options;
  ServerLog& log;
  std::unique_ptr<Database> database;
  std::unique_ptr<httplib::Server> http;
  Sessions sessions;
  // Two limits, because one address can try many names and many addresses can try one name.
  RateLimiter signInsByAddress, signInsByName;

  State(DashboardOptions& settings, ServerLog& serverLog)
      : options(settings),
        log(serverLog),
        sessions(settings.sessionIdle, settings.sessionLifetime),
        signInsByAddress(settings.signInsPerMinute),
        signInsByName(settings.signInsPerMinute) {}

  // The request's session, while its account exists.
  std::optional<Sessions::Session> SessionOf(const httplib::Request& request) {
    const std::string token = CookieToken(request);
    if (token.empty()) return std::nullopt;
    auto session = sessions.Find(token);
    // The account is looked up again on each request, because the admin command removes accounts
    // in the database and cannot reach the sessions in this process's memory.
    if (session && !database->Read([&](SqlConnection& sql) {
          return Accounts(sql, NowUnixSeconds()).PasswordHashOf(session->user).has_value();
        })) {
      // The account is gone, so its sessions in other browsers end here as well.
      sessions.CloseUser(session->user);
      return std::nullopt;
    }
    return session;
  }

  // A change must come from this dashboard's own pages: the session's token in
  // the X-CSRF-Token header (or a csrf field), and no other site's Origin.
  bool FromOwnPage(const httplib::Request& request, const Sessions::Session& session) const {
    const std::string origin = request.get_header_value("Origin");
    const std::string own =
        std::string(options.certFile.empty() ? "http://" : "https://") + request.get_header_value("Host");
    if (!origin.empty() && origin != own) return false;
    std::string token = request.get_header_value("X-CSRF-Token");
    if (token.empty() && request.has_param("csrf")) token = request.get_param_value("csrf");
    return !token.empty() && SameText(token, session.csrfToken);
  }

  void ServeAsset(const std::string& path, httplib::Response& response) {
    const Asset* asset = FindAsset(path);
    if (asset == nullptr) {
      response.status = 404;
      response.set_content("not found\n", "text/plain; charset=utf-8");
      return;
    }
    response.set_content(std::string(asset->bytes), std::string(asset->contentType));
  }

  // The checks run from cheap to dear: origin, then rate limits, then the database and the
  // password hash, so that refused floods cost no hashing.
  void SignIn(const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.has_param("name") ? request.get_param_value("name") : "";
    const std::string password = request.has_param("password") ? request.get_param_value("password") : "";
    const std::string origin = request.get_header_value("Origin");
    const std::string own =
        std::string(options.certFile.empty() ? "http://" : "https://") + request.get_header_value("Host");
    if (!origin.empty() && origin != own) {
      response.status = 403;
      response.set_content("sign-in from another site refused\n", "text/plain; charset=utf-8");
      return;
    }
    // The name's limiter is asked only when the address's has let the attempt through.
    if (!signInsByAddress.Take(request.remote_addr) || !signInsByName.Take(name)) {
      log.Write("dashboard: sign-in attempts from " + request.remote_addr + " for " + PrintableText(name) + " limited");
      response.status = 429;
      response.set_header("Retry-After", "60");
      response.set_content("too many sign-in attempts: try again in a minute\n", "text/plain; charset=utf-8");
      return;
    }
    const auto hash =
        database->Read([&](SqlConnection& sql) { return Accounts(sql, NowUnixSeconds()).PasswordHashOf(name); });
    // An unknown name costs a hash too, so that the time tells nothing.
    static const std::string unknown = HashPassword("no such account");
    const bool good = VerifyPassword(hash.value_or(unknown), password) && hash.has_value();
    if (!good) {
      log.Write("dashboard: sign-in refused for " + PrintableText(name) + " from " + request.remote_addr);
      // Wrong password and unknown name get the same redirect, so the answer does not tell which
      // accounts exist. Status 303 makes the browser follow with a GET.
      response.set_redirect("/signin?error=refused", 303);
      return;
    }
    const std::string token = sessions.Open(name);
    // HttpOnly hides the token from scripts and SameSite=Strict keeps it off requests that other
    // sites start. With no Max-Age the browser drops the cookie when its own session ends;
    // Sessions sets the real limits.
    std::string cookie = std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
    // Secure is added only under https, because browsers may refuse or hold back such a cookie
    // over plain http.
    if (!options.certFile.empty()) cookie += "; Secure";
    response.set_header("Set-Cookie", cookie);
    response.set_redirect("/", 303);
    log.Write("dashboard: " + name + " signed in from " + request.remote_addr);
  }

  // Sign-out needs the CSRF token like any change, so that another site cannot sign a user out.
  void SignOut(const httplib::Request& request, httplib::Response& response) {
    const auto session = SessionOf(request);
    if (!session || !FromOwnPage(request, *session)) {
      JsonError(response, 403, "refused: not signed in or no valid CSRF token");
      return;
    }
    sessions.Close(CookieToken(request));
    // Max-Age=0 makes the browser delete the cookie; name and path must match those set in SignIn,
    // or the old one stays.
    response.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    response.set_redirect("/signin", 303);
  }

  void Api(const httplib::Request& request, httplib::Response& response, const std::string& name) {
    const auto session = SessionOf(request);
    if (!session) return JsonError(response, 401, "sign in first");
    // Answered from the session itself, without a reader: this is how a page learns the CSRF token
    // it must send with changes.
    if (name == "session") {
      JsonOut out;
      out.Object().Key("user").String(session->user).Key("csrf").String(session->csrfToken).End();
      return Json(response, 200, out.Take());
    }
    const ApiReader reader = FindApiReader(name);
    if (reader == nullptr) return JsonError(response, 404, "no API " + name);
    try {
      const ApiQuery query = MakeApiQuery(Parameters(request), NowUnixSeconds());
      // These three names are answered without a product; for any other reader an empty one ends
      // in 400.
      if (name != "products" && name != "refusals" && name != "installation" && query.product.empty())
        return JsonError(response, 400, "missing product");
      // An out_of_range thrown in this block becomes 404 and an invalid_argument 400; other
      // exceptions go on to the handler set in Route, which answers 500.
      Json(response, 200, database->Read([&](SqlConnection& sql) { return reader(sql, query); }));
    } catch (const std::out_of_range& error) {
      JsonError(response, 404, error.what());
    } catch (const std::invalid_argument& error) {
      JsonError(response, 400, error.what());
    }
  }

  // Answers 401 without a session and 403 without a valid token, before the action's name is
  // looked at.
  void Action(const httplib::Request& request, httplib::Response& response, const std::string& name) {
    const auto session = SessionOf(request);
    if (!session) return JsonError(response, 401, "sign in first");
    if (!FromOwnPage(request, *session)) {
      log.Write("dashboard: change " + PrintableText(name) + " by " + session->user + " refused: no valid CSRF token");
      return JsonError(response, 403, "refused: no valid CSRF token");
    }
    try {
      // The acting user comes from the session, never from the request's parameters. Success is
      // logged and answered only after Transaction has returned.
      const std::string done = database->Transaction([&](SqlConnection& sql) {
        return RunAction(sql, NowUnixSeconds(), session->user, name, Parameters(request));
      });
      log.Write("dashboard: " + session->user + ": " + PrintableText(done));
      JsonOut out;
      out.Object().Key("done").String(done).End();
      Json(response, 200, out.Take());
    } catch (const ActionError& error) {
      JsonError(response, 400, error.what());
    }
  }

  void Route() {
    httplib::Server& server = *http;
    // Larger request bodies are turned down by httplib before a handler sees them.
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_read_timeout(20);
    server.set_write_timeout(20);
    // Runs after the handlers, so that they need not set these headers themselves.
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Security-Policy", kContentSecurityPolicy);
      response.set_header("X-Content-Type-Options", "nosniff");
      // Same-origin, not no-referrer: under no-referrer the browser sends "Origin: null"
      // with a form post, and the origin check would refuse the dashboard's own pages.
      response.set_header("Referrer-Policy", "same-origin");
      response.set_header("X-Frame-Options", "DENY");
    });
    // Catches what the handlers let through. The details go to the log, while the client gets a
    // fixed text that shows nothing of the inside.
    server.set_exception_handler(
        [this](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
          std::string what = "unknown error";
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            what = e.what();
          } catch (...) {
          }
          log.Write("dashboard: " + PrintableText(what));
          JsonError(response, 500, "the server failed to answer; see qwserver.log");
        });
    server.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
      if (!SessionOf(request)) return response.set_redirect("/signin", 303);
      ServeAsset("/index.html", response);
      // Without no-store the browser could show the page from its cache after sign-out, passing by
      // the session check above.
      response.set_header("Cache-Control", "no-store");
    });
    server.Get("/signin",
               [this](const httplib::Request&, httplib::Response& response) { ServeAsset("/signin.html", response); });
    server.Post("/signin",
                [this](const httplib::Request& request, httplib::Response& response) { SignIn(request, response); });
    server.Post("/signout",
                [this](const httplib::Request& request, httplib::Response& response) { SignOut(request, response); });
    // The pattern admits no further slash, so a request names one file directly under /assets/.
    server.Get(R"(/assets/([a-z0-9.\-]+))", [this](const httplib::Request& request, httplib::Response& response) {
      ServeAsset(request.path, response);
      // no-cache lets the browser keep a copy but makes it ask before each use.
      response.set_header("Cache-Control", "no-cache");
    });
    // GET reads and POST changes under the same path form; the captured part is the name of the
    // reader or the action.
    server.Get(R"(/api/([a-z\-]+))", [this](const httplib::Request& request, httplib::Response& response) {
      Api(request, response, request.matches[1]);
    });
    server.Post(R"(/api/([a-z\-]+))", [this](const httplib::Request& request, httplib::Response& response) {
      Action(request, response, request.matches[1]);
    });
  }
};

DashboardServer::DashboardServer(DashboardOptions settings, ServerLog& log) : options(std::move(settings)) {
  // State gets the member, not the settings parameter, which has been moved from and ends with the
  // constructor.
  state = std::make_unique<State>(options, log);
  state->database =
      Database::Open(options.dataFolder, options.databaseUrl, kDatabaseConnections, options.databasePassword);
  CreateDashboardTables(*state->database);
  // Certificate and key go together: exactly one of them set is an error, both empty means plain
  // http.
  if (options.certFile.empty() != options.keyFile.empty()) throw std::runtime_error("https takes --cert and --key");
  if (options.certFile.empty()) {
    state->http = std::make_unique<httplib::Server>();
  } else {
    auto secure = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!secure->is_valid()) throw std::runtime_error("the dashboard cannot use --cert and --key");
    state->http = std::move(secure);
  }
  state->Route();
  // bind_to_any_port returns the port the system picked, or a negative number on failure;
  // bind_to_port only tells success, so it is mapped to the wanted port or -1. One test then
  // covers both.
  port = options.port == 0 ? state->http->bind_to_any_port(options.host)
                           : (state->http->bind_to_port(options.host, options.port) ? options.port : -1);
  if (port <= 0)
    throw std::runtime_error("the dashboard cannot listen on " + options.host + ":" + std::to_string(options.port));
}

DashboardServer::~DashboardServer() {
  // A stop that came before the thread began to listen found nothing to stop;
  // it is repeated until serving has ended.
  while (thread.joinable() && !served) {
    Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Still needed once served is true, since destroying a joinable std::thread ends the program.
  if (thread.joinable()) thread.join();
}

// The port is already bound, so this only accepts connections. served is set even when listening
// fails; otherwise the destructor would wait forever.
void DashboardServer::Start() {
  thread = std::thread([this] {
    if (!state->http->listen_after_bind()) state->log.Write("dashboard: serving failed");
    served = true;
  });
}

void DashboardServer::Stop() { state->http->stop(); }

}  // namespace Quenwick::Server
