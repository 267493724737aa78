/*
 * Finds out whether a session's database holds the engine's catalog, and makes it only where no
 * schema dovek exists. ReadState reduces what the server holds to one number; ReadCatalogVersion
 * reports it, while EnsureCatalog creates only on -1. EnsureCatalog looks first without a lock, so
 * a database already set up costs no waiting, then looks again under the advisory lock.
 */
#include "catalog.h"

#include <cstdlib>
#include <string>

#include "dovekC.h"

namespace dovek::engine {
namespace {

constexpr const char* kCreateCatalog =
    "CREATE SCHEMA dovek;"
    "CREATE TABLE dovek.catalog_version ("
    "  only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),"
    "  version integer NOT NULL);"
    "CREATE TABLE dovek.files ("
    "  id integer GENERATED ALWAYS AS IDENTITY (MAXVALUE 32767) PRIMARY KEY,"
    "  name text COLLATE \"C\" NOT NULL UNIQUE,"
    "  storage_version integer NOT NULL,"
    "  created timestamptz NOT NULL DEFAULT now());";

// -1: no schema dovek; 0: a schema dovek without a catalog in it; else the catalog's version.
int32_t ReadState(PgSession& session, int32_t* state) {
  PgResult result;
  int32_t status = session.Query(
      "SELECT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = 'dovek'),"
      "       to_regclass('dovek.catalog_version') IS NOT NULL",
      {}, &result);
  if (status != 0) return status;
  // A SELECT without FROM gives exactly one row, so row 0 is there once the query succeeded.
  const bool has_schema = PQgetvalue(result.get(), 0, 0)[0] == 't';
  const bool has_catalog = PQgetvalue(result.get(), 0, 1)[0] == 't';
  if (!has_catalog) {
    *state = has_schema ? 0 : -1;
    return 0;
  }
  // Asked apart from the first query: naming a table that does not exist fails the whole
  // statement.
  status = session.Query("SELECT version FROM dovek.catalog_version", {}, &result);
  if (status != 0) return status;
  *state = PQntuples(result.get()) == 1 ? std::atoi(PQgetvalue(result.get(), 0, 0)) : 0;
  return 0;
}

// With kCatalogVersion at 1 only state 1 passes; 0 and 2 are both refused.
int32_t StatusOfState(int32_t state) {
  return state >= 1 && state <= kCatalogVersion ? 0 : DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE;
}

}  // namespace

int32_t ReadCatalogVersion(PgSession& session, int32_t* version) {
  int32_t state = 0;
  const int32_t status = ReadState(session, &state);
  if (status != 0) return status;
  *version = state > 0 ? state : 0;
  return 0;
}

int32_t EnsureCatalog(PgSession& session) {
  int32_t state = 0;
  int32_t status = ReadState(session, &state);
  if (status != 0 || state != -1) return status != 0 ? status : StatusOfState(state);
  PgTransaction transaction(session);
  status = transaction.Begin();
  const std::string lock =
      "SELECT pg_advisory_xact_lock(" + std::to_string(kCatalogLockTag) + ", 0)";
  // The server frees this lock at commit or rollback, so no path releases it.
  if (status == 0) status = session.Execute(lock.c_str(), LockTarget::kFile);
  if (status == 0) status = ReadState(session, &state);  // another client may have made it
  if (status != 0 || state != -1) return status != 0 ? status : StatusOfState(state);
  status = session.Execute(kCreateCatalog);
  if (status == 0) {
    // The version row commits together with its table; a catalog_version without a row would read
    // as state 0.
    status = session.Execute(("INSERT INTO dovek.catalog_version (version) VALUES (" +
                              std::to_string(kCatalogVersion) + ")")
                                 .c_str());
  }
  return status == 0 ? transaction.Commit() : status;
}

}  // namespace dovek::engine
