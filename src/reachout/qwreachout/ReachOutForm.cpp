#include "reachout/qwreachout/ReachOutForm.h"

#include <algorithm>

#include "reachout/ReachOutLinks.h"

namespace Quenwick::Tracker {
namespace {

ReachOutForm& Self(gpointer self) { return *static_cast<ReachOutForm*>(self); }

}  // namespace

ReachOutForm::ReachOutForm(Extent area) : workArea(area) {
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "ReachOutForm");
  gtk_window_set_role(GTK_WINDOW(window), "ReachOutForm");
  gtk_window_set_title(GTK_WINDOW(window), "");
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);

  webBrowser1 = webkit_web_view_new();
  gtk_widget_set_name(webBrowser1, "webBrowser1");
  gtk_widget_set_size_request(webBrowser1, 20, 20);
  gtk_container_add(GTK_CONTAINER(window), webBrowser1);

  g_signal_connect(window, "delete-event", G_CALLBACK(ReachOutForm_FormClosing), this);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), this);
  g_signal_connect(webBrowser1, "load-changed", G_CALLBACK(webBrowser1_DocumentCompleted), this);
  g_signal_connect(webBrowser1, "notify::title", G_CALLBACK(OnTitleChanged), this);
  g_signal_connect(webBrowser1, "create", G_CALLBACK(webBrowser1_NewWindow), this);
  g_signal_connect(webBrowser1, "decide-policy", G_CALLBACK(webBrowser1_Navigating), this);
}

ReachOutForm::~ReachOutForm() {
  if (window != nullptr) gtk_widget_destroy(window);
}

void ReachOutForm::SetURL(const std::string& url) {
  const std::string address = PageAddress(url);
  if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr)) return;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webBrowser1), address.c_str());
}

std::string ReachOutForm::Show(const std::string& size, std::uint16_t startPosition) {
  sizeText = size;
  position = startPosition;
  // The frame is known only once the window manager has framed the window:
  // place it as if it had none, and again when it is mapped and measured.
  const auto first = ComputeReachOutGeometry(sizeText, position, workArea, Extent{});
  if (!first.geometry) return first.error;
  Place(Extent{});
  gtk_widget_show_all(window);
  return {};
}

void ReachOutForm::Place(Extent frame) {
  const auto result = ComputeReachOutGeometry(sizeText, position, workArea, frame);
  if (!result.geometry) return;
  const WindowGeometry& g = *result.geometry;
  frameUsed = frame;
  // GTK sizes the client area; the frame lies around it.
  const gint clientWidth = std::max(1, g.width - frame.width);
  const gint clientHeight = std::max(1, g.height - frame.height);
  if (gtk_widget_get_mapped(window)) {
    gtk_window_resize(GTK_WINDOW(window), clientWidth, clientHeight);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), clientWidth, clientHeight);
  }
  // With the default north-west gravity this is where the frame's corner goes.
  gtk_window_move(GTK_WINDOW(window), g.left, g.top);
}

gboolean ReachOutForm::OnMapped(GtkWidget* widget, GdkEvent*, gpointer self) {
  ReachOutForm& form = Self(self);
  if (form.measured) return FALSE;
  form.measured = true;
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr) return FALSE;
  GdkRectangle outer{};
  gdk_window_get_frame_extents(surface, &outer);
  const Extent frame{std::max(0, outer.width - gdk_window_get_width(surface)),
                     std::max(0, outer.height - gdk_window_get_height(surface))};
  if (frame.width != form.frameUsed.width || frame.height != form.frameUsed.height) form.Place(frame);
  return FALSE;
}

gboolean ReachOutForm::ReachOutForm_FormClosing(GtkWidget*, GdkEvent*, gpointer) {
  // The library clears its flag when this program ends.
  gtk_main_quit();
  return FALSE;
}

void ReachOutForm::webBrowser1_DocumentCompleted(WebKitWebView*, WebKitLoadEvent loadEvent, gpointer self) {
  if (loadEvent != WEBKIT_LOAD_FINISHED) return;
  ReachOutForm& form = Self(self);
  form.pageLoaded = true;
  form.ShowTitle();
}

void ReachOutForm::OnTitleChanged(GObject*, GParamSpec*, gpointer self) {
  // A title set by the page after it has loaded; before that the caption stays empty.
  ReachOutForm& form = Self(self);
  if (form.pageLoaded && !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(form.webBrowser1))) form.ShowTitle();
}

void ReachOutForm::ShowTitle() {
  const gchar* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(webBrowser1));
  gtk_window_set_title(GTK_WINDOW(window), title != nullptr ? title : "");
}

GtkWidget* ReachOutForm::webBrowser1_NewWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* href = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (href != nullptr && IsBrowserLink(href) && g_uri_is_valid(href, G_URI_FLAGS_NONE, nullptr)) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(href, nullptr, &error) && error != nullptr) g_error_free(error);
  }
  return nullptr;  // no second window of our own
}

gboolean ReachOutForm::webBrowser1_Navigating(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                              gpointer) {
  // Links without a new-window request load inside the window as usual.
  return FALSE;
}

}  // namespace Quenwick::Tracker
