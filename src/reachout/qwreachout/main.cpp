// qwreachout <width>x<height> <start position code> <page address>
//
// Shows one reach-out page in an always-on-top window until the user closes it.
// The library starts this program so that no GUI toolkit runs inside the host's
// own process. Exit status: 0 when the window was closed (or the program was
// asked to end), 2 for malformed parameters, 3 when no display can be opened.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "reachout/ReachOutGeometry.h"
#include "reachout/qwreachout/ReachOutForm.h"

namespace {

constexpr int kMalformed = 2;
constexpr int kNoDisplay = 3;

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "qwreachout: %s\n", message.c_str());
  return status;
}

gboolean QuitOnSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

bool WorkArea(Quenwick::Tracker::Extent& area) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return false;
  GdkRectangle rect{};
  gdk_monitor_get_workarea(monitor, &rect);
  area = {rect.width, rect.height};
  return rect.width > 0 && rect.height > 0;
}

// From here on the window's own noise (toolkit and web engine warnings) is of
// no use to the library, and a pipe whose reader has gone must not end the window.
void QuietStandardError() {
  const int nullDevice = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nullDevice < 0) return;
  ::dup2(nullDevice, STDERR_FILENO);
  ::close(nullDevice);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Quenwick::Tracker;
  ::signal(SIGPIPE, SIG_IGN);
  if (argc != 4) return Fail(kMalformed, "usage: qwreachout <width>x<height> <start position> <page address>");
  const std::string size = argv[1];
  const std::string url = argv[3];
  if (!ParseWindowSize(size)) return Fail(kMalformed, "malformed window size \"" + size + "\"");
  const auto position = ParseStartPosition(argv[2]);
  if (!position) return Fail(kMalformed, "malformed start position \"" + std::string(argv[2]) + "\"");

  // Wayland lets no client place its own window: prefer X11 (also XWayland).
  gdk_set_allowed_backends("x11,wayland");
  // The command line is ours, not the toolkit's: a page address must never be
  // read as a toolkit option.
  if (!gtk_init_check(nullptr, nullptr)) return Fail(kNoDisplay, "cannot open the display");
  Extent area;
  if (!WorkArea(area)) return Fail(kNoDisplay, "the display has no monitor");

  const auto checked = ComputeReachOutGeometry(size, *position, area, Extent{});
  if (!checked.geometry) return Fail(kMalformed, checked.error);
  QuietStandardError();

  ReachOutForm form(area);
  form.SetURL(url);
  if (!form.Show(size, *position).empty()) return kMalformed;
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signalNumber, QuitOnSignal, nullptr);
  gtk_main();
  return 0;
}
