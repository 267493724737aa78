// Helpers for the reliability tests that work on document collections through the class library.
#ifndef DOVEK_TESTS_RELIABILITY_COLLECTION_SUPPORT_H
#define DOVEK_TESTS_RELIABILITY_COLLECTION_SUPPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dovek.h"

namespace dovek::test {

struct StoredDocument {
  std::string json;
  std::string binary;
  bool operator==(const StoredDocument& other) const {
    return json == other.json && binary == other.binary;
  }
};

// Reads every document of an open collection: the identifiers through the query that matches
// everything, then each document with its binary part. The stored length of a binary part is
// not reported, so the part is read into a buffer filled with 0xA5 and taken up to the first
// 0xA5 byte: binary parts written by these tests never hold that byte.
// Returns 0, or the first failing status (Query's, or a retrieve's last status code).
int32_t ReadAllDocuments(DovekCollection& collection, std::map<int64_t, StoredDocument>* documents);

// The records of a record file (see reliability_support.h) and the documents of a collection.
struct FileState {
  std::map<int64_t, std::string> records;
  std::map<int64_t, StoredDocument> documents;
  bool operator==(const FileState& other) const {
    return records == other.records && documents == other.documents;
  }
};

// Makes `directory` the client's current directory, logging in to its server first when it is
// on one (reliability_support.h). The first status that is not 0.
int32_t EnterDirectory(DovekClient& client, const std::string& directory);

// Reads both files under `directory` (local, or on a server) through new clients. Returns 0, or the
// first failing status (of an open, of the record scan, of reading the documents).
int32_t ReadFileState(const std::string& directory, const std::string& record_file,
                      const std::string& collection_file, FileState* state);

// The identifiers the query "{}" finds, in ascending order; returns Query's status.
int32_t AllDocumentIdentifiers(DovekCollection& collection, std::vector<int64_t>* identifiers);

}  // namespace dovek::test

#endif  // DOVEK_TESTS_RELIABILITY_COLLECTION_SUPPORT_H
