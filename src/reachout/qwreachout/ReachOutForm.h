#ifndef QUENWICK_REACHOUT_QWREACHOUT_REACH_OUT_FORM_H
#define QUENWICK_REACHOUT_QWREACHOUT_REACH_OUT_FORM_H

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "reachout/ReachOutGeometry.h"

namespace Quenwick::Tracker {

// The reach-out window: a top-level, always-on-top window filled by one web
// view. The caption stays empty until a page has loaded and then shows the
// page's title; pages that ask for a new window get none, and their http and
// https links go to the user's default browser instead.
class ReachOutForm {
 public:
  explicit ReachOutForm(Extent workArea);
  ~ReachOutForm();
  ReachOutForm(const ReachOutForm&) = delete;
  ReachOutForm& operator=(const ReachOutForm&) = delete;

  // Points the web view at the page ("http://" in front of an address that does
  // not begin with "http"); an address that is no valid absolute address leaves
  // the window blank.
  void SetURL(const std::string& url);

  // Sizes and places the window for the size text and start position code and
  // shows it. Returns the error text for a size that the working area puts out
  // of range, and shows nothing then.
  std::string Show(const std::string& size, std::uint16_t startPosition);

 private:
  void Place(Extent frame);

  static gboolean ReachOutForm_FormClosing(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean OnMapped(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void webBrowser1_DocumentCompleted(WebKitWebView* view, WebKitLoadEvent loadEvent, gpointer self);
  static void OnTitleChanged(GObject* view, GParamSpec* property, gpointer self);
  static GtkWidget* webBrowser1_NewWindow(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean webBrowser1_Navigating(WebKitWebView* view, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self);

  void ShowTitle();

  Extent workArea;
  std::string sizeText;
  std::uint16_t position = 0;
  Extent frameUsed;
  bool measured = false;
  bool pageLoaded = false;
  GtkWidget* window = nullptr;
  GtkWidget* webBrowser1 = nullptr;
};

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_REACHOUT_QWREACHOUT_REACH_OUT_FORM_H
