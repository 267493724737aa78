// Documents and queries: store JSON documents in a collection, find some with a query, then
// read, change and delete them. Exits with 0 only when every step gave what it should.
#include <dovek.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "FAILED: %s\n", what);
  return ok;
}

// The identifiers a query finds, smallest first.
std::vector<int64_t> Find(DovekCollection& planets, const char* query) {
  DovekDocumentSet found;
  Dovek::StatusCode status = planets.Query(&found, query);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    std::fprintf(stderr, "query %s: %s\n", query, Dovek::StatusCodeToString(status));
  }
  std::vector<int64_t> identifiers;
  while (found.Size() > 0) identifiers.push_back(found.Pop());
  return identifiers;
}

}  // namespace

int main() {
  ScratchDirectory scratch;
  DovekClient client;
  // File names are resolved against the client's current directory.
  if (!Check(client.SetCurrentDirectory(scratch.path().c_str()) == 0, "set the directory") ||
      !Check(client.CollectionCreate("planets.dvk") == 0, "create the collection")) {
    return 1;
  }
  DovekCollection planets;
  if (!Check(client.CollectionOpen(&planets, "planets.dvk") == 0, "open the collection")) return 1;

  // Each document gets an identifier from the engine. The binary part is empty here.
  const char* documents[] = {
      R"({"name": "Mercury", "moons": 0, "rings": false})",
      R"({"name": "Earth", "moons": 1, "rings": false})",
      R"({"name": "Jupiter", "moons": 95, "rings": true})",
      R"({"name": "Saturn", "moons": 146, "rings": true})",
      R"({"name": "Pluto", "moons": 5, "dwarf": true})",
  };
  std::vector<int64_t> ids;
  for (const char* json : documents) {
    ids.push_back(planets.DocumentCreate(json, "", 0));
    std::printf("stored %-50s as %lld\n", json, static_cast<long long>(ids.back()));
  }
  bool ok = Check(planets.GetLastStatusCode() == 0, "store the documents");

  // A field with an operator object; several top-level fields must all match.
  std::vector<int64_t> ringed = Find(planets, R"({"rings": true, "moons": {"$gt": 100}})");
  ok &= Check(ringed == std::vector<int64_t>{ids[3]}, "find Saturn");
  for (int64_t id : ringed) std::printf("found %s\n", planets.DocumentRetrieve(id));

  // Replace a document: the identifier stays, the text is new.
  ok &= Check(
      planets.DocumentUpdate(ids[1], R"({"name": "Earth", "moons": 1, "life": true})", "", 0) == 0,
      "update Earth");
  ok &= Check(Find(planets, R"({"life": {"$exists": true}})") == std::vector<int64_t>{ids[1]},
              "find the updated Earth");

  // Delete a document; queries no longer see it, and reading it reports why.
  ok &= Check(planets.DocumentDelete(ids[4]) == 0, "delete Pluto");
  ok &= Check(Find(planets, R"({"dwarf": true})").empty(), "Pluto is gone");
  ok &= Check(planets.DocumentRetrieve(ids[4]) == nullptr, "Pluto cannot be read");
  std::printf("reading Pluto now: %s\n", Dovek::StatusCodeToString(planets.GetLastStatusCode()));

  // A query that is not valid writes one "Error: ..." line on the standard error stream.
  std::fflush(stdout);
  DovekDocumentSet unused;
  ok &= Check(planets.Query(&unused, R"({"moons": {"$gt": 1, )") ==
                  Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR,
              "reject a broken query");

  ok &= Check(client.CollectionClose(&planets) == 0, "close the collection");
  std::printf("%s\n", ok ? "all steps worked" : "some steps failed");
  return ok ? 0 : 1;
}
