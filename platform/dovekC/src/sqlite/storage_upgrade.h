// storage_upgrade.h: bringing files of earlier storage versions to the current one.
//
// Version 100 had no dovek_index_order; version 101 added it. Both stored each key column as the
// encoded key followed by the raw key, which ordered duplicates by their raw bytes instead of
// their cursor positions. Version 102 stores the encoded key alone and keeps the high-water marks
// of AUTOINCREMENT segments in dovek_autoincrement (autoincrement.h), which earlier files lack.
//
// A file of version 100 or 101 opened by a connection that may write is upgraded in place, in
// one transaction that also sets user_version: a crash leaves it whole in the old version or
// whole in the new one, and of two clients opening it at once the second finds it done. A file
// that cannot be written is read as it is: every read takes raw keys from the records' bytes or
// decodes them from the start of the column, and compares key columns only with columns of the
// same file, so both layouts read the same (duplicates keep the order the old layout gave them).
// A file of version 100 stays without dovek_index_order and tracks no promises. A file without
// the change counter (dovek_changes, which came after version 102) gets it with the upgrade.
#ifndef DOVEK_ENGINE_STORAGE_UPGRADE_H
#define DOVEK_ENGINE_STORAGE_UPGRADE_H

#include <sqlite3.h>

#include <cstdint>

namespace dovek::engine {

// The file's user_version; a status (IO_ERROR, FILE_DAMAGED...) through *status.
int32_t StorageVersionOf(sqlite3* db, int32_t* status);

// Upgrades the file behind `db` to kStorageVersion when it is older (see above). Returns 0, or
// FILE_LOCKED when another client holds the write lock past the bounded wait, or another status;
// on failure the file is left as it was.
int32_t UpgradeStorage(sqlite3* db);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_STORAGE_UPGRADE_H
