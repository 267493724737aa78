// An application outside the project, built against the installed package: it creates a
// collection in the directory given, stores a document, finds it with a query and reads it
// back, and calls cJSON by its own names. Exits with 0 only when every step worked.
#include <dovek.h>

#include <cstdio>
#include <cstring>

namespace {

bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "consumer: %s failed\n", what);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer DIRECTORY\n");
    return 2;
  }
  cJSON* parsed = cJSON_Parse("{\"name\":\"Dovek\"}");
  const cJSON* name = cJSON_GetObjectItemCaseSensitive(parsed, "name");
  bool ok = Check(cJSON_IsString(name) && std::strcmp(name->valuestring, "Dovek") == 0,
                  "cJSON_Parse");
  cJSON_Delete(parsed);

  DovekClient client;
  if (!Check(client.SetCurrentDirectory(argv[1]) == 0, "SetCurrentDirectory") ||
      !Check(client.CollectionCreate("planets.dvk") == 0, "CollectionCreate")) {
    return 1;
  }
  DovekCollection planets;
  if (!Check(client.CollectionOpen(&planets, "planets.dvk") == 0, "CollectionOpen")) return 1;
  planets.DocumentCreate(R"({"name": "Mercury", "moons": 0})", "", 0);
  const int64_t earth = planets.DocumentCreate(R"({"name": "Earth", "moons": 1})", "", 0);
  ok &= Check(earth > 0 && planets.GetLastStatusCode() == 0, "DocumentCreate");

  DovekDocumentSet found;
  ok &= Check(planets.Query(&found, R"({"moons": {"$gt": 0}})") == 0, "Query");
  ok &= Check(found.Size() == 1 && found.Pop() == earth, "the query's match");
  const char* text = planets.DocumentRetrieve(earth);
  ok &= Check(text != nullptr && std::strstr(text, "Earth") != nullptr, "DocumentRetrieve");
  ok &= Check(client.CollectionClose(&planets) == 0, "CollectionClose");
  if (ok) std::printf("read back: %s\n", text);
  return ok ? 0 : 1;
}
