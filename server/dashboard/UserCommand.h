#ifndef QWSERVER_DASHBOARD_USERCOMMAND_H
#define QWSERVER_DASHBOARD_USERCOMMAND_H

#include "AdminCommands.h"

namespace Quenwick::Server {

// `qwserver admin user add NAME [--password-file FILE] | remove NAME | list`:
// the dashboard's accounts. The password of `add` comes from the file's first
// line, else from the terminal (not echoed), else from standard input's first line.
int ManageDashboardUsers(const AdminCall& call);

}  // namespace Quenwick::Server

#endif  // QWSERVER_DASHBOARD_USERCOMMAND_H
