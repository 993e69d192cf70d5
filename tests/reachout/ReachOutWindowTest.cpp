// Real windows on a private X server (Xvfb, no window manager, so no frame and
// a working area of the whole 1920 × 1080 screen), showing a page served on
// loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ProcessLauncher.h"
#include "reachout/ReachOutTestSupport.h"

// Has the library open real helper windows and examines them from outside with command-line tools:
// xwininfo for place and size, xprop for properties and the process id, ImageMagick's import for
// pixels. The fixture starts the X server, points DISPLAY at it and then serves a red page from a
// listener thread; teardown ends leftover windows first, then the page server, then the X server.
// A test starts a window, polls until exactly one has the page's title, and closes it by
// signalling its process. The listener and the test share the request log under a mutex.
extern char** environ;

namespace Quenwick::Tracker::Testing {
namespace {

using Quenwick::Testing::WaitUntil;
using std::chrono::seconds;

// Served as the page's title and looked for as the window's caption, so a match also shows that
// the page's title reached the window.
constexpr const char* kTitle = "Quenwick reach-out page";

// Gives the full path of the first executable match, because posix_spawn, unlike posix_spawnp,
// does not search PATH.
std::optional<std::string> FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + program;
    if (Platform::IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// The command's standard output, and its errors when asked for (a shell runs
// it: the test's own commands only).
std::string Capture(const std::string& command, bool withErrors = false) {
  std::string output;
  const std::string line = command + (withErrors ? " 2>&1" : " 2>/dev/null");
  // The deleter is pclose, which also waits for the shell, so no child is left behind on any
  // return.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(line.c_str(), "r"), ::pclose);
  // A command that could not be started looks the same as one that printed nothing; callers treat
  // both as no result.
  if (!pipe) return output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, n);
  return output;
}

// An Xvfb of the test's own, on a display number it picks itself.
class XServer {
 public:
  // Returns with an empty display name if any step fails; a constructor cannot use ASSERT, so the
  // fixture checks the name afterwards.
  explicit XServer(const std::string& xvfb) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes descriptor 3 in the child, the number handed to -displayfd
    // below.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    // -noreset: by default the server resets when its last client leaves (a
    // closed window, each xwininfo) and refuses whoever connects meanwhile.
    std::vector<std::string> items{xvfb,           "-displayfd", "3",   "-screen", "0",
                                   "1920x1080x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    // These pointers lead into the strings of items, which must stay unchanged until the spawn.
    // The list has to end with a null pointer.
    for (auto& item : items) argv.push_back(item.data());
    argv.push_back(nullptr);
    // On failure the content of pid is unspecified, so it is set back to -1, which keeps the loop
    // below and the destructor from using it.
    if (::posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // Xvfb writes the display number once it accepts clients.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    // The newline marks a complete number: a read could deliver "1" before the rest of "12\n".
    // Polling in steps of 200 ms keeps the deadline checked while nothing arrives.
    while (pid > 0 && text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd watch{ends[0], POLLIN, 0};
      if (::poll(&watch, 1, 200) <= 0) continue;
      char buffer[32];
      const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      // Zero means that Xvfb ended without answering. It is seen only because this process closed
      // its own copy of the write end; otherwise the pipe would stay open.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    // "99\n" becomes ":99".
    if (text.find('\n') != std::string::npos) display = ":" + text.substr(0, text.find('\n'));
  }
  ~XServer() {
    // kill with -1 would signal every process the user may signal, and with 0 the whole process
    // group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // waitpid both detects the end and reaps the child. After ten seconds without an end, the
    // server is killed outright.
    if (!WaitUntil([this] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, seconds(10))) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // A copy would signal and reap the same process a second time.
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& Display() const { return display; }

 private:
  pid_t pid = -1;
  std::string display;
};

// Geometry in screen pixels, relative to the root window. The id stays text, as xprop takes it
// back in that form.
struct ShownWindow {
  std::string id;
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
};

// The top-level windows with this name, from the root window's tree.
std::vector<ShownWindow> WindowsNamed(const std::string& name) {
  // 0x20000e "Title": ("qwreachout" "Qwreachout")  800x600+560+240  +560+240
  static const std::regex line(
      R"re(^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))re");
  std::vector<ShownWindow> found;
  std::stringstream tree(Capture("xwininfo -root -tree"));
  std::string text;
  while (std::getline(tree, text)) {
    std::smatch m;
    if (!std::regex_search(text, m, line) || m[2] != name) continue;
    // From the sample line above come 800, 600, 560 and 240. The place is the last pair, which
    // counts from the screen's corner; the pair before it counts from the parent window.
    found.push_back({m[1], std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])});
  }
  return found;
}

// Every window on the screen, for a failure's message (or why none could be listed).
std::string WindowListing() {
  std::stringstream tree(Capture("xwininfo -root -tree", true));
  std::string text, found;
  // Turns true at the line for the root window. Until then all text is kept, as it may be an error
  // from xwininfo; after it, only lines that start with a window id.
  bool listed = false;
  while (std::getline(tree, text)) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (text.find("(the root window)") != std::string::npos) listed = true;
    if (text.compare(start, 2, "0x") == 0 || !listed) found += "\n  " + text.substr(start);
  }
  return listed && found.empty() ? " none" : found;
}

// Waits for exactly one match, so two windows with the same title run into the timeout and give
// nullopt, as none does.
std::optional<ShownWindow> WaitForWindow(const std::string& name) {
  std::optional<ShownWindow> window;
  WaitUntil(
      [&] {
        const auto found = WindowsNamed(name);
        if (found.size() == 1) window = found[0];
        return window.has_value();
      },
      seconds(60));
  return window;
}

// A screenshot of the whole screen as RGB bytes (ImageMagick writes binary PPM).
struct Screenshot {
  int width = 0;
  int height = 0;
  std::string rgb;
};

std::optional<Screenshot> TakeScreenshot(const std::string& file) {
  // Without this, a failed import would leave the previous picture to be read as the new one.
  Platform::RemoveFile(file);
  Capture("import -window root -depth 8 ppm:" + file);
  const auto data = Platform::ReadWholeFile(file);
  if (!data) return std::nullopt;
  std::istringstream in(*data);
  std::string magic;
  int maxValue = 0;
  Screenshot shot;
  in >> magic >> shot.width >> shot.height >> maxValue;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // pixel bytes that happen to look like spaces.
  in.get();
  if (magic != "P6" || maxValue != 255 || !in) return std::nullopt;
  shot.rgb = data->substr(static_cast<std::size_t>(in.tellg()));
  // MeanIn indexes without further checks, so a cut-off picture is refused here. A full screen
  // needs 1920 × 1080 × 3 = 6,220,800 bytes.
  if (shot.rgb.size() < static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3) {
    return std::nullopt;
  }
  return shot;
}

// Each channel runs from 0 (dark) to 1 (full).
struct Colour {
  double red = 0, green = 0, blue = 0;
};

// The rectangle is clipped to the picture; if nothing is left, the result is black instead of a
// division by zero.
Colour MeanIn(const Screenshot& shot, int left, int top, int width, int height) {
  Colour sum;
  long count = 0;
  for (int y = std::max(0, top); y < std::min(shot.height, top + height); ++y) {
    for (int x = std::max(0, left); x < std::min(shot.width, left + width); ++x) {
      // Rows follow one another without padding, three bytes a pixel: x 610, y 290 at width 1920
      // gives (290 × 1920 + 610) × 3 = 1,672,230.
      const std::size_t at =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) + static_cast<std::size_t>(x)) * 3;
      // char may be signed, and a full 255 would then count as -1.
      sum.red += static_cast<unsigned char>(shot.rgb[at]);
      sum.green += static_cast<unsigned char>(shot.rgb[at + 1]);
      sum.blue += static_cast<unsigned char>(shot.rgb[at + 2]);
      ++count;
    }
  }
  if (count == 0) return {};
  const double scale = 255.0 * static_cast<double>(count);
  return {sum.red / scale, sum.green / scale, sum.blue / scale};
}

std::string Property(const ShownWindow& window, const std::string& name) {
  return Capture("xprop -id " + window.id + " " + name);
}

// "_NET_WM_PID(CARDINAL) = 4242" gives 4242. Without the property the result is -1, which callers
// must rule out before they pass it to kill.
int WindowPid(const ShownWindow& window) {
  static const std::regex pid(R"(= (\d+))");
  std::smatch m;
  const std::string text = Property(window, "_NET_WM_PID");
  return std::regex_search(text, m, pid) ? std::stoi(m[1]) : -1;
}

class ReachOutWindow : public ReachOutFixture {
 protected:
  // A skip or a failed ASSERT here leaves out the test's body, but TearDown still runs, so that
  // has to cope with a missing server and a thread never started.
  void SetUp() override {
    ReachOutFixture::SetUp();
    const auto xvfb = FindInPath("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    if (BuiltHelper().empty() || !Platform::IsExecutableFile(BuiltHelper())) {
      GTEST_SKIP() << "qwreachout is not built (QW_BUILD_REACHOUT is off or GTK 3 / WebKitGTK 4.1 is missing)";
    }
    server = std::make_unique<XServer>(*xvfb);
    ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
    // The helper and the X tools are child processes and learn the display from the environment,
    // so this comes before any of them starts.
    display.Set(server->Display().c_str());
    ReachOutInternals::OverrideHelperPath(BuiltHelper());

    pages.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string("<html><head><title>") + kTitle +
                               "</title></head><body style=\"margin:0;background:#ff0000\"></body></html>",
                           "text/html");
    });
    pages.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
      // The logger runs on the page server's threads while Seen may be reading the text.
      const std::lock_guard<std::mutex> hold(served);
      requests += "\n  " + request.method + " " + request.path + " " + std::to_string(response.status);
    });
    // The system picks a free port, so parallel runs do not collide. Binding before the thread
    // starts makes the port known to PageAddress in time.
    port = pages.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    listener = std::thread([this] { pages.listen_after_bind(); });
  }
  void TearDown() override {
    // Catches windows left by a test that failed half-way. The X server must still be running, as
    // both the search and the process id come through it.
    for (const auto& window : WindowsNamed(kTitle)) {
      if (const int pid = WindowPid(window); pid > 0) ::kill(pid, SIGTERM);
    }
    WaitUntil([] { return !ReachOut::WindowOpened; }, seconds(20));
    pages.stop();
    // Destroying a thread that is still joinable would end the whole test program. After a skip
    // there is nothing to join.
    if (listener.joinable()) listener.join();
    server.reset();
    ReachOutFixture::TearDown();
  }

  // Without a scheme: the window puts "http://" in front.
  std::string PageAddress() const { return "127.0.0.1:" + std::to_string(port) + "/"; }

  // What the screen and the page server saw: why a window did not turn up.
  std::string Seen() {
    std::string answered;
    {
      const std::lock_guard<std::mutex> hold(served);
      answered = requests.empty() ? " none" : requests;
    }
    std::string said;
    for (const auto& line : DebugLines()) said += "\n  " + line;
    return "no window captioned \"" + std::string(kTitle) + "\" (the library counts " +
           (ReachOut::WindowOpened ? "one" : "none") + " open); windows:" + WindowListing() +
           "\npage requests:" + answered + "\nthe library said:" + (said.empty() ? std::string(" nothing") : said);
  }

  // The flag falls once the library has seen the helper end, and the window's disappearance is
  // then checked on its own. A failed ASSERT here leaves only this method; the calling test goes
  // on.
  void CloseByItsProgram(const ShownWindow& window) {
    const int pid = WindowPid(window);
    ASSERT_GT(pid, 0) << "no _NET_WM_PID on " << window.id;
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(WaitUntil([] { return !ReachOut::WindowOpened; }, seconds(20)));
    EXPECT_TRUE(WaitUntil([] { return WindowsNamed(kTitle).empty(); }, seconds(10)));
  }

  // Starts out removed, so a developer's own screen is never used; SetUp puts the private server's
  // name in.
  ScopedEnv display{"DISPLAY", nullptr};
  ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
  std::unique_ptr<XServer> server;
  httplib::Server pages;
  int port = 0;
  std::thread listener;
  std::mutex served;
  std::string requests;
};

TEST_F(ReachOutWindow, ShowsThePageOneWindowAtATime) {
  ASSERT_TRUE(ReachOut::StartReachOutThread({"2", "800x600", "5", PageAddress()}));
  const auto window = WaitForWindow(kTitle);
  ASSERT_TRUE(window.has_value()) << Seen();
  EXPECT_TRUE(ReachOut::WindowOpened);

  // No frame here: 800 × 600 centred on 1920 × 1080.
  EXPECT_EQ(window->width, 800);
  EXPECT_EQ(window->height, 600);
  // (1920 - 800) / 2 = 560, and (1080 - 600) / 2 = 240 for the top.
  EXPECT_EQ(window->left, 560);
  EXPECT_EQ(window->top, 240);
  EXPECT_THAT(Property(*window, "_NET_WM_STATE"), ::testing::HasSubstr("_NET_WM_STATE_ABOVE"));

  // The page itself is painted: the window's inside turns the page's red on a
  // black screen.
  std::optional<Screenshot> shot;
  Colour inside;
  const bool painted = WaitUntil(
      [&] {
        shot = TakeScreenshot(dir.File("screen.ppm"));
        if (!shot) return false;
        // Leaves out 50 pixels on each side, so the edges do not count: 700 × 500 pixels from
        // (610, 290). Polled because the window can appear before its page is painted.
        inside = MeanIn(*shot, window->left + 50, window->top + 50, window->width - 100, window->height - 100);
        return inside.red > 0.9 && inside.green < 0.1 && inside.blue < 0.1;
      },
      seconds(30));
  ASSERT_TRUE(shot.has_value()) << "no screenshot";
  EXPECT_TRUE(painted) << "window shows r=" << inside.red << " g=" << inside.green << " b=" << inside.blue;
  // This corner ends at (400, 200), clear of the window that starts at (560, 240). It shows that
  // the red is the window's and not the whole screen's.
  const Colour outside = MeanIn(*shot, 0, 0, 400, 200);
  EXPECT_LT(outside.red, 0.1) << "the screen around the window is not blank";

  // A second reach-out while the window is open opens nothing.
  EXPECT_FALSE(ReachOut::StartReachOutThread({"2", "400x300", "1", PageAddress()}));
  EXPECT_EQ(WindowsNamed(kTitle).size(), 1u);

  CloseByItsProgram(*window);
  // Ending the helper with SIGTERM counts as an ordinary close and must not leave a diagnostic
  // line.
  EXPECT_THAT(DebugLines(), ::testing::IsEmpty());

  // Closed, the next reach-out opens again: a quarter of the height at the
  // bottom right.
  ASSERT_TRUE(ReachOut::StartReachOutThread({"2", "50%x25%", "9", PageAddress()}));
  const auto next = WaitForWindow(kTitle);
  ASSERT_TRUE(next.has_value()) << Seen();
  // 50% of 1920 is 960 and 25% of 1080 is 270, so the bottom right place starts at 1920 - 960 =
  // 960 and 1080 - 270 = 810.
  EXPECT_EQ(next->width, 960);
  EXPECT_EQ(next->height, 270);
  EXPECT_EQ(next->left, 960);
  EXPECT_EQ(next->top, 810);

  // App::Stop's close clears the flag and leaves the window to the user.
  ReachOut::CloseWindow();
  EXPECT_FALSE(ReachOut::WindowOpened);
  EXPECT_EQ(WindowsNamed(kTitle).size(), 1u);
  CloseByItsProgram(*next);
  EXPECT_THAT(DebugLines(), ::testing::IsEmpty());
}

// The number itself still fits a 32-bit int, so the library passes it on. Taken as a percentage of
// 1920 it comes to about 41 billion pixels, which the helper has to refuse.
TEST_F(ReachOutWindow, SizeTheScreenPutsOutOfRangeShowsNothing) {
  // Only the helper knows the working area this percentage overflows.
  ReachOut::LoadReachOutWindow("2147483647%x10", PageAddress(), 1);
  EXPECT_FALSE(ReachOut::WindowOpened);
  EXPECT_TRUE(WindowsNamed(kTitle).empty());
  const auto lines = DebugLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("qwreachout exited with status 2: qwreachout: window size "
                                             "\"2147483647%x10\" is out of range"));
}

TEST_F(ReachOutWindow, WindowOutlivesAHostThatExits) {
  // The host opens a window and ends at once, without waiting for the user.
  const int status = Quenwick::Testing::RunInChild([&] {
    if (!ReachOut::StartReachOutThread({"2", "400x300", "1", PageAddress()})) return 1;
    // The child ends only after its window is up, so the search below finds one that outlived it.
    // Status 1 means the start was refused, 2 that no window came.
    return WaitForWindow(kTitle).has_value() ? 0 : 2;
  });
  ASSERT_EQ(status, 0);
  const auto window = WaitForWindow(kTitle);
  ASSERT_TRUE(window.has_value()) << "the window went with its host; " << Seen();
  EXPECT_EQ(window->width, 400);
  // This process did not start the window, so its own flag says nothing about it. The window is
  // therefore ended here and its disappearance watched, without CloseByItsProgram.
  const int pid = WindowPid(*window);
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(WaitUntil([] { return WindowsNamed(kTitle).empty(); }, seconds(20)));
}

}  // namespace
}  // namespace Quenwick::Tracker::Testing
