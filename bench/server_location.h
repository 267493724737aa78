// The dovek:// location of the server and database a libpq conninfo names, for the benchmarks
// that run against the server DOVEK_PG_CONNINFO names.
#ifndef DOVEK_BENCH_SERVER_LOCATION_H
#define DOVEK_BENCH_SERVER_LOCATION_H

#include <libpq-fe.h>

#include <string>

namespace dovek::bench {

// False when the conninfo does not parse. The socket directory is percent-encoded as the host.
inline bool ServerLocationOf(const char* conninfo, std::string* location) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo, &error);
  if (options == nullptr) {
    PQfreemem(error);
    return false;
  }
  std::string host, port, database, user;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    const std::string keyword = o->keyword;
    const std::string value = o->val != nullptr ? o->val : "";
    if (keyword == "host") host = value;
    if (keyword == "port") port = value;
    if (keyword == "dbname") database = value;
    if (keyword == "user") user = value;
  }
  PQconninfoFree(options);
  std::string encoded;
  for (char c : host) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  *location = "dovek://" + user + "@" + encoded + (port.empty() ? "" : ":" + port) + "/" + database;
  return true;
}

}  // namespace dovek::bench

#endif  // DOVEK_BENCH_SERVER_LOCATION_H
