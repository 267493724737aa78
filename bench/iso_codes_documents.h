// Real sample documents for the benchmarks: every entry of the iso-codes JSON files, printed
// unformatted, one document each (about 100 bytes), and larger documents (2 to 5 kB) made of runs
// of consecutive entries. Each document carries a "rank" number so that range queries select a
// known fraction of them.
#ifndef DOVEK_BENCH_ISO_CODES_DOCUMENTS_H_
#define DOVEK_BENCH_ISO_CODES_DOCUMENTS_H_

#include <cjson/cJSON.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dovek::bench {

inline const char* const kIsoCodesFiles[] = {
    "iso_15924.json", "iso_3166-1.json", "iso_3166-2.json", "iso_3166-3.json",
    "iso_4217.json",  "iso_639-2.json",  "iso_639-3.json",  "iso_639-5.json",
};

inline std::string IsoCodesDirectory() { return "/usr/share/iso-codes/json/"; }

// The entries of every iso-codes file, each an object printed without whitespace. Empty when the
// package is not installed.
inline std::vector<std::string> LoadIsoCodesEntries() {
  std::vector<std::string> entries;
  for (const char* name : kIsoCodesFiles) {
    std::ifstream in(IsoCodesDirectory() + name, std::ios::binary);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    cJSON* root = cJSON_Parse(text.str().c_str());
    if (root == nullptr) continue;
    for (cJSON* list = root->child; list != nullptr; list = list->next) {
      for (cJSON* entry = list->child; entry != nullptr; entry = entry->next) {
        char* printed = cJSON_PrintUnformatted(entry);
        if (printed != nullptr) entries.emplace_back(printed);
        cJSON_free(printed);
      }
    }
    cJSON_Delete(root);
  }
  return entries;
}

// `count` small documents: the entries in turn, repeated as needed, each given a "rank" from 0
// to 999 in front of its own members.
inline std::vector<std::string> SmallDocuments(const std::vector<std::string>& entries,
                                               size_t count) {
  std::vector<std::string> documents;
  documents.reserve(count);
  for (size_t i = 0; i < count && !entries.empty(); ++i) {
    const std::string& entry = entries[i % entries.size()];
    documents.push_back("{\"rank\":" + std::to_string(i % 1000) + "," + entry.substr(1));
  }
  return documents;
}

// `count` large documents: a "rank" and an "entries" array of consecutive entries, grown until
// the text is at least 2 kB, and so at most a few kB.
inline std::vector<std::string> LargeDocuments(const std::vector<std::string>& entries,
                                               size_t count) {
  std::vector<std::string> documents;
  documents.reserve(count);
  size_t next = 0;
  for (size_t i = 0; i < count && !entries.empty(); ++i) {
    std::string text = "{\"rank\":" + std::to_string(i % 1000) + ",\"entries\":[";
    bool first = true;
    while (text.size() < 2048 + (i % 3) * 1024) {
      if (!first) text += ",";
      text += entries[next++ % entries.size()];
      first = false;
    }
    text += "]}";
    documents.push_back(std::move(text));
  }
  return documents;
}

}  // namespace dovek::bench

#endif  // DOVEK_BENCH_ISO_CODES_DOCUMENTS_H_
