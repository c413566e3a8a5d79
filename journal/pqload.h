#pragma once

#include <QString>

namespace kv {

// libpq is loaded the first time the journal reaches a PostgreSQL server, not at the program's
// start: with its TLS, Kerberos and LDAP libraries it would add some fifty shared objects to
// every start, most of which never talk to a server. Empty when it is loaded, else why not.
QString libpqLoadError();

} // namespace kv
