#ifndef QWSERVER_DASHBOARD_ASSETS_H
#define QWSERVER_DASHBOARD_ASSETS_H

#include <string_view>

// The dashboard's pages, scripts and styles, and the charting library, built
// into the program (DashboardAssets.cpp is made at build time from web/ and
// Debian's Chart.js), so that the dashboard loads nothing from elsewhere.
namespace Quenwick::Server {

struct Asset {
  std::string_view path;  // "/assets/app.js"
  std::string_view contentType;
  std::string_view bytes;
};

// Nullptr for a path that is no asset.
const Asset* FindAsset(std::string_view path);

}  // namespace Quenwick::Server

#endif  // QWSERVER_DASHBOARD_ASSETS_H
