// The demo: the 5,127 subdivisions of ISO 3166-2 (from the iso-codes package) loaded into a
// document collection and queried: implicit equality, "$in", "$and" with a range, "$exists",
// and a query with an error and its message. Exits with 0 only when every step gave the
// expected result.
//
//   example_demo [path of iso_3166-2.json]
#include <dovek.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_directory.h"

namespace {

constexpr const char* kDefaultData = "/usr/share/iso-codes/json/iso_3166-2.json";
constexpr int kShown = 4;  // documents printed per query

bool Check(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  return ok;
}

bool ShowVersion(DovekClient& client) {
  DovekVersion version;
  Dovek::StatusCode status = client.GetVersion(&version, nullptr);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    std::printf("engine version: not available (%s)\n", Dovek::StatusCodeToString(status));
    return false;
  }
  std::printf("engine: %s %d.%d, %s %d.%d\n",
              Dovek::VersionTypeToString(version.GetClientVersionType()),
              version.GetClientVersionNumber(), version.GetClientRevisionNumber(),
              Dovek::VersionTypeToString(version.GetLocalVersionType()),
              version.GetLocalVersionNumber(), version.GetLocalRevisionNumber());
  return true;
}

// Stores every element of the file's one array as a document; returns how many were stored.
int LoadSubdivisions(DovekCollection& subdivisions, const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  cJSON* root = cJSON_Parse(text.str().c_str());
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(root, "3166-2");
  int stored = 0;
  for (int i = 0; i < cJSON_GetArraySize(list); ++i) {
    char* json = cJSON_PrintUnformatted(cJSON_GetArrayItem(list, i));
    if (json != nullptr && subdivisions.DocumentCreate(json, "", 0) != -1) ++stored;
    cJSON_free(json);
  }
  cJSON_Delete(root);
  return stored;
}

// Runs one query and prints how many documents it found and the first few of them.
int64_t ShowQuery(DovekCollection& subdivisions, const char* title, const char* query) {
  std::printf("\n%s\n  query: %s\n", title, query);
  std::fflush(stdout);  // so that an error message lands after the query it belongs to
  DovekDocumentSet found;
  Dovek::StatusCode status = subdivisions.Query(&found, query);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    std::printf("  status %d: %s\n", status, Dovek::StatusCodeToString(status));
    return -1;
  }
  int64_t count = found.Size();
  std::printf("  %lld found\n", static_cast<long long>(count));
  for (int shown = 0; shown < kShown && found.Size() > 0; ++shown) {
    std::printf("    %s\n", subdivisions.DocumentRetrieve(found.Pop()));
  }
  if (count > kShown) std::printf("    ...\n");
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const char* data = argc > 1 ? argv[1] : kDefaultData;
  ScratchDirectory scratch;
  DovekClient client;
  bool ok = Check(ShowVersion(client), "read the engine's version");
  DovekCollection subdivisions;
  if (!Check(client.SetCurrentDirectory(scratch.path().c_str()) == 0, "set the directory") ||
      !Check(client.CollectionCreate("subdivisions.dvk") == 0, "create the collection") ||
      !Check(client.CollectionOpen(&subdivisions, "subdivisions.dvk") == 0, "open it")) {
    return 1;
  }
  int loaded = LoadSubdivisions(subdivisions, data);
  std::printf("loaded %d subdivisions from %s\n", loaded, data);
  ok &= Check(loaded == 5127, "load the 5127 subdivisions of " + std::string(data));

  ok &= Check(
      ShowQuery(subdivisions, "Implicit equality: every canton", R"({"type": "Canton"})") == 38,
      "38 cantons");
  ok &= Check(ShowQuery(subdivisions, "$in: four subdivisions by their codes",
                        R"({"code": {"$in": ["CH-GE", "DE-BE", "JP-13", "US-NY"]}})") == 4,
              "four codes");
  ok &= Check(ShowQuery(subdivisions, "$and with a range: the cantons of Switzerland",
                        R"({"$and": [{"type": "Canton"}, {"code": {"$gte": "CH-"}},)"
                        R"( {"code": {"$lt": "CI"}}]})") == 26,
              "26 Swiss cantons");
  ok &= Check(ShowQuery(subdivisions, "$exists: subdivisions inside another subdivision",
                        R"({"parent": {"$exists": true}})") == 1412,
              "1412 with a parent");
  ok &= Check(ShowQuery(subdivisions,
                        "An error: \"$all\" is a reserved name (the query language's message "
                        "is on the standard error stream)",
                        R"({"code": {"$all": ["CH-GE"]}})") == -1,
              "the reserved operator is refused");

  std::printf("\nsome status texts:\n");
  for (int32_t code : {0, 9, 12, 2000}) {
    std::printf("  %4d  %s\n", code,
                Dovek::StatusCodeToString(static_cast<Dovek::StatusCode>(code)));
  }
  ok &= Check(client.CollectionClose(&subdivisions) == 0, "close the collection");
  return ok ? 0 : 1;
}
