// Records and a cursor: a file of fixed-length records with one index of two key segments
// (country ascending, then population descending), walked from first to last, entered in the
// middle by key, and stepped backwards. Exits with 0 only when the walks give the expected order.
#include <dovek.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

// The record layout: every field at a fixed offset; integers are little-endian.
struct City {
  char country[4];     // offset 0: two letters, then zero bytes
  int32_t population;  // offset 4
  char name[24];       // offset 8
};
static_assert(sizeof(City) == 32, "the record is 32 bytes");

City MakeCity(const char* country, int32_t population, const char* name) {
  City city{};
  std::memcpy(city.country, country, 2);
  city.population = population;
  std::snprintf(city.name, sizeof city.name, "%s", name);
  return city;
}

bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "FAILED: %s\n", what);
  return ok;
}

// Describes the file: its record length and its index (the key segments, in key order).
Dovek::StatusCode CreateCityFile(DovekClient& client) {
  DovekFileAttributes file_attributes;
  DovekKeySegment country, population;
  DovekIndexAttributes index;
  Dovek::StatusCode status = file_attributes.SetFixedRecordLength(sizeof(City));
  if (status == 0) status = country.SetField(0, 2, Dovek::DATA_TYPE_STRING);
  if (status == 0) status = population.SetField(4, 4, Dovek::DATA_TYPE_INTEGER);
  if (status == 0) status = population.SetDescendingSortOrder(true);
  if (status == 0) status = index.AddKeySegment(&country);
  if (status == 0) status = index.AddKeySegment(&population);
  if (status == 0) status = index.SetDuplicateMode(Dovek::DUPLICATE_MODE_ALLOWED);
  if (status != 0) return status;
  return client.FileCreate(&file_attributes, &index, "cities.dat", Dovek::CREATE_MODE_OVERWRITE,
                           Dovek::LOCATION_MODE_DEFAULT);
}

// Reads along the index with `step` until the engine reports the end, collecting the names.
template <typename Step>
std::vector<std::string> Walk(DovekFile& file, City& city, int32_t first_length, Step step) {
  std::vector<std::string> names;
  for (int32_t length = first_length; length == sizeof(City); length = step()) {
    names.push_back(city.name);
    std::printf("  %.2s %-10s %9d  (cursor position %lld)\n", city.country, city.name,
                city.population, static_cast<long long>(file.GetCursorPosition()));
  }
  if (file.GetLastStatusCode() != Dovek::STATUS_CODE_END_OF_FILE) {
    std::fprintf(stderr, "walk ended with: %s\n",
                 Dovek::StatusCodeToString(file.GetLastStatusCode()));
  }
  return names;
}

}  // namespace

int main() {
  ScratchDirectory scratch;
  DovekClient client;
  DovekFile file;
  if (!Check(client.SetCurrentDirectory(scratch.path().c_str()) == 0, "set the directory") ||
      !Check(CreateCityFile(client) == 0, "create the file") ||
      !Check(client.FileOpen(&file, "cities.dat", nullptr, Dovek::OPEN_MODE_NORMAL,
                             Dovek::LOCATION_MODE_DEFAULT) == 0,
             "open the file")) {
    return 1;
  }

  City cities[] = {MakeCity("FR", 2102650, "Paris"),    MakeCity("DE", 1510378, "Munich"),
                   MakeCity("FR", 522250, "Lyon"),      MakeCity("DE", 3878100, "Berlin"),
                   MakeCity("FR", 873076, "Marseille"), MakeCity("DE", 1910160, "Hamburg")};
  bool ok = true;
  for (City& city : cities) ok &= Check(file.RecordCreate(&city, sizeof city) == 0, "create");

  City city{};
  std::printf("first to last along index 0:\n");
  std::vector<std::string> forward =
      Walk(file, city,
           file.RecordRetrieveFirst(Dovek::INDEX_0, &city, sizeof city, Dovek::LOCK_MODE_NONE),
           [&] { return file.RecordRetrieveNext(&city, sizeof city, Dovek::LOCK_MODE_NONE); });
  ok &= Check(forward == std::vector<std::string>{"Berlin", "Hamburg", "Munich", "Paris",
                                                  "Marseille", "Lyon"},
              "country ascending, then population descending");

  // A key of a two-segment index is the segments' bytes one after the other.
  unsigned char key[6];
  int32_t marseille = 873076;
  std::memcpy(key, "FR", 2);
  std::memcpy(key + 2, &marseille, 4);
  std::printf("from Marseille backwards:\n");
  std::vector<std::string> backward =
      Walk(file, city,
           file.RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key, sizeof key, &city,
                               sizeof city, Dovek::LOCK_MODE_NONE),
           [&] { return file.RecordRetrievePrevious(&city, sizeof city, Dovek::LOCK_MODE_NONE); });
  ok &= Check(
      backward == std::vector<std::string>{"Marseille", "Paris", "Munich", "Hamburg", "Berlin"},
      "walk backwards from a key");

  // A cursor position names a record for its whole life, whatever index is used.
  ok &= Check(file.RecordRetrieveFirst(Dovek::INDEX_0, &city, sizeof city, Dovek::LOCK_MODE_NONE) ==
                  sizeof city,
              "read Berlin");
  int64_t berlin = file.GetCursorPosition();
  file.RecordRetrieveLast(Dovek::INDEX_0, &city, sizeof city, Dovek::LOCK_MODE_NONE);
  ok &= Check(file.RecordRetrieveByCursorPosition(Dovek::INDEX_0, berlin, &city, sizeof city,
                                                  Dovek::LOCK_MODE_NONE) == sizeof city &&
                  std::string(city.name) == "Berlin",
              "read Berlin again by its cursor position");

  ok &= Check(client.FileClose(&file) == 0, "close the file");
  std::printf("%s\n", ok ? "all steps worked" : "some steps failed");
  return ok ? 0 : 1;
}
