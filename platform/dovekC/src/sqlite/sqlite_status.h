// sqlite_status.h: SQLite result codes as engine statuses (status_map.cpp holds the one table).
#ifndef DOVEK_SQLITE_STATUS_H
#define DOVEK_SQLITE_STATUS_H

#include <cstdint>

namespace dovek::engine {

// Maps an SQLite result code (extended or primary) to an engine status.
int32_t StatusFromSqlite(int sqlite_result);

}  // namespace dovek::engine

#endif  // DOVEK_SQLITE_STATUS_H
