// check and salvage: the engine's integrity check of a collection file, and a copy of every
// document that can still be read from a damaged collection into a new one.
//
// Salvage reads the damaged file only (read-only handle) and never changes it. It walks the
// records in physical order rather than along the index, since a damaged index page would hide
// every record behind it; where a stretch of records cannot be read it carries on at the next
// cursor position that can. The index's keys, read without their records, tell which documents
// the walk could not reach. Each document is copied as its record, so it keeps its identifier
// and its binary part.
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "document_record.h"

namespace dovek::tool {
namespace {

// Room for the findings of a badly damaged file; the engine cuts a longer report short.
constexpr int32_t kReportSize = 1 << 20;
// A salvage commits the new collection after this many documents.
constexpr int kSalvageBatch = 1000;
// Identifiers listed by name in the report of what was lost; the rest are counted.
constexpr size_t kListedLosses = 20;

// The engine's integrity check of one file of the directory; its findings go to `report`. The
// class library has no member for the check: it is the engine's own function, called through
// the session's client of the flat interface.
int32_t CheckFile(const Session& session, const std::string& file_name, std::vector<char>* report) {
  report->assign(kReportSize, '\0');
  return DovekClientFileCheckIntegrity(session.engine_client(), file_name.c_str(), report->data(),
                                       kReportSize);
}

// Replaces a damaged field index file by a new one with an index of every field the damaged
// one names, each built from the documents.
int RecreateIndexFile(Session& session, const std::string& name) {
  std::vector<DovekFieldIndex> indexes;
  {
    OpenCollection open(session, name);
    if (open.result() != kExitSuccess) return kExitFailure;
    const int32_t status = open.collection().IndexList(&indexes);
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      return ReportStatus("cannot read the fields of the damaged field indexes of '" + name +
                              "'; drop the collection's index file and create the indexes again",
                          status);
    }
  }
  const std::string index_file = CollectionFileName(name) + ".index";
  int32_t status = session.client().FileDelete(index_file.c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot delete the damaged field index file '" + index_file + "'", status);
  }
  OpenCollection open(session, name);
  if (open.result() != kExitSuccess) return kExitFailure;
  for (const DovekFieldIndex& index : indexes) {
    status = open.collection().IndexCreate(index.field.c_str());
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      return ReportStatus("cannot create the index of '" + index.field + "' again", status);
    }
    std::printf("field index %s: built again in a new index file\n", index.field.c_str());
  }
  return kExitSuccess;
}

// The field indexes of the collection against its documents; with `repair`, those found wrong
// (lagging or damaged) are built again.
int CheckFieldIndexes(Session& session, const std::string& name, bool repair) {
  const std::string index_file = CollectionFileName(name) + ".index";
  std::vector<char> report;
  int32_t status = CheckFile(session, index_file, &report);
  if (status == Dovek::STATUS_CODE_FILE_NOT_FOUND) return kExitSuccess;  // no field indexes
  if (status == Dovek::STATUS_CODE_FILE_DAMAGED) {
    std::printf("field index file %s: %s", index_file.c_str(), report.data());
    if (!repair) {
      return ReportError("the field index file '" + index_file + "' is damaged; 'dovek check " +
                         name + " --repair' makes it again");
    }
    return RecreateIndexFile(session, name);
  }
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot check the field index file '" + index_file + "'", status);
  }
  OpenCollection open(session, name, repair ? Access::kWrite : Access::kRead);
  if (open.result() != kExitSuccess) return kExitFailure;
  std::vector<std::string> faults;
  status = open.collection().IndexCheck(&faults, repair);
  for (const std::string& fault : faults) std::printf("field index %s\n", fault.c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus(std::string("cannot ") + (repair ? "repair" : "check") +
                            " the field indexes of '" + name + "'",
                        status);
  }
  if (!faults.empty() && !repair) {
    return ReportError("field indexes of '" + name + "' are not up to date; 'dovek check " + name +
                       " --repair' builds them again");
  }
  return kExitSuccess;
}

int RunCheck(const GlobalOptions& options, const std::string& name, bool repair) {
  Session session;
  if (session.Start(options, /*with_engine_client=*/true) != kExitSuccess) return kExitFailure;
  std::string why;
  if (!IsValidCollectionName(name, &why)) return ReportError(why);
  std::vector<char> report;
  const int32_t status = CheckFile(session, CollectionFileName(name), &report);
  // A sound engine file of another kind is no collection: it gets no "ok" of the tool.
  if (status == Dovek::STATUS_CODE_SUCCESS &&
      CheckCollection(session, name, Access::kRead) != kExitSuccess) {
    return kExitFailure;
  }
  if (status == Dovek::STATUS_CODE_SUCCESS || status == Dovek::STATUS_CODE_FILE_DAMAGED) {
    std::fputs(report.data(), stdout);
  }
  if (status == Dovek::STATUS_CODE_FILE_DAMAGED) {
    return ReportError("'" + name + "' is damaged; 'dovek salvage " + name +
                       " NEW' copies what can still be read into the collection NEW");
  }
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot check the collection '" + name + "'", status);
  }
  return CheckFieldIndexes(session, name, repair);
}

// A document record as read from the damaged file: its bytes, and whether they hold together.
struct ReadRecord {
  std::string bytes;
  int32_t identifier = 0;
};

// Reads the rest of the current record after its 20-byte header and checks that the header
// describes it: a JSON part of at most 61440 bytes ending in its zero byte and parsing as JSON,
// then the binary part. False when the record is damaged.
bool ReadDocumentRecord(DovekFile& file, const unsigned char* header_bytes, ReadRecord* record) {
  const DocumentHeader header = DecodeDocumentHeader(header_bytes);
  if (header.json_offset != kDocumentHeaderLength || header.json_length < 2 ||
      header.json_length > Dovek::MAXIMUM_RECORD_LENGTH || header.binary_length < 0 ||
      header.binary_offset != kDocumentHeaderLength + header.json_length ||
      header.binary_length > INT32_MAX - header.binary_offset) {
    return false;
  }
  const int32_t rest = header.json_length + header.binary_length;
  record->bytes.assign(reinterpret_cast<const char*>(header_bytes), kDocumentHeaderLength);
  record->bytes.resize(static_cast<size_t>(kDocumentHeaderLength + rest));
  char* body = &record->bytes[kDocumentHeaderLength];
  if (rest > 0 && file.RecordRetrieveChunk(kDocumentHeaderLength, rest, body, rest,
                                           Dovek::LOCK_MODE_NONE) != rest) {
    return false;
  }
  const char* json = body;
  if (json[header.json_length - 1] != '\0') return false;
  cJSON* tree = cJSON_ParseWithLength(json, static_cast<size_t>(header.json_length));
  if (tree == nullptr) return false;
  cJSON_Delete(tree);
  record->identifier = header.identifier;
  return header.identifier > 0;
}

// Writes salvaged records into the new collection, a batch per transaction.
class SalvageWriter {
 public:
  SalvageWriter(DovekClient& client, DovekFile& file, DovekCollection& collection)
      : client_(client), file_(file), collection_(collection) {}

  // Stores one record; returns the engine's status.
  int32_t Write(const ReadRecord& record) {
    if (static_cast<int64_t>(record.bytes.size()) > Dovek::MAXIMUM_RECORD_LENGTH) {
      // Too long for one record: the library stores it, under a new identifier.
      int32_t status = Commit();
      if (status != Dovek::STATUS_CODE_SUCCESS) return status;
      const DocumentHeader header =
          DecodeDocumentHeader(reinterpret_cast<const unsigned char*>(record.bytes.data()));
      const int64_t identifier = collection_.DocumentCreate(
          record.bytes.data() + kDocumentHeaderLength, record.bytes.data() + header.binary_offset,
          header.binary_length);
      if (identifier < 0) return collection_.GetLastStatusCode();
      std::printf("document %" PRId32 " is stored as %" PRId64 "\n", record.identifier, identifier);
      return Dovek::STATUS_CODE_SUCCESS;
    }
    if (!in_transaction_) {
      int32_t status =
          client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE);
      if (status != Dovek::STATUS_CODE_SUCCESS) return status;
      in_transaction_ = true;
    }
    int32_t status = file_.RecordCreate(const_cast<char*>(record.bytes.data()),
                                        static_cast<int32_t>(record.bytes.size()));
    if (status == Dovek::STATUS_CODE_SUCCESS && ++in_batch_ >= kSalvageBatch) status = Commit();
    return status;
  }

  // Makes the new collection hand out identifiers above `identifier` only, so that no new
  // document takes the identifier of one that was lost: a placeholder record under it is stored
  // and deleted again.
  int32_t ReserveUpTo(int32_t identifier) {
    int32_t status = Commit();
    if (status != Dovek::STATUS_CODE_SUCCESS) return status;
    std::string placeholder = EncodeDocumentRecord("null");
    EncodeIdentifierKey(identifier, reinterpret_cast<unsigned char*>(&placeholder[0]));
    status = client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE);
    if (status != Dovek::STATUS_CODE_SUCCESS) return status;
    status = file_.RecordCreate(&placeholder[0], static_cast<int32_t>(placeholder.size()));
    if (status == Dovek::STATUS_CODE_SUCCESS) status = file_.RecordDelete();
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      client_.TransactionAbort();
      return status;
    }
    return client_.TransactionEnd();
  }

  int32_t Commit() {
    if (!in_transaction_) return Dovek::STATUS_CODE_SUCCESS;
    in_transaction_ = false;
    in_batch_ = 0;
    return client_.TransactionEnd();
  }

  ~SalvageWriter() {
    if (in_transaction_) client_.TransactionAbort();
  }

 private:
  DovekClient& client_;
  DovekFile& file_;
  DovekCollection& collection_;
  bool in_transaction_ = false;
  int in_batch_ = 0;
};

// What a salvage found.
struct SalvageCounts {
  std::set<int32_t> copied;          // identifiers of the documents copied
  int64_t damaged_records = 0;       // records read whose bytes do not hold together
  int64_t unreadable_stretches = 0;  // places where the physical walk could not go on
  std::set<int32_t> indexed;         // identifiers the index knows
  bool index_complete = true;        // whether the index could be read to its end
};

// The identifiers of the index's keys, read without their records, and the largest cursor
// position among them.
int64_t ReadIndexKeys(DovekFile& file, SalvageCounts* counts) {
  unsigned char key[4];
  int64_t last_position = 0;
  int32_t status = file.KeyRetrieveFirst(Dovek::INDEX_0, key, sizeof key);
  for (; status == Dovek::STATUS_CODE_SUCCESS; status = file.KeyRetrieveNext(key, sizeof key)) {
    counts->indexed.insert(RecordIdentifier(key));
    last_position = std::max(last_position, file.GetCursorPosition());
  }
  counts->index_complete = status == Dovek::STATUS_CODE_END_OF_FILE;
  return last_position;
}

// The largest cursor position the file reports: by its last record in physical order, or by
// the index; 0 when neither can be read.
int64_t LastCursorPosition(DovekFile& file, SalvageCounts* counts) {
  int64_t last = ReadIndexKeys(file, counts);
  unsigned char header[kDocumentHeaderLength];
  if (file.RecordRetrieveLast(Dovek::INDEX_NONE, header, sizeof header, Dovek::LOCK_MODE_NONE) ==
      kDocumentHeaderLength) {
    last = std::max(last, file.GetCursorPosition());
  }
  return last;
}

int32_t CopyReadable(DovekFile& source, SalvageWriter& writer, SalvageCounts* counts) {
  const int64_t last_position = LastCursorPosition(source, counts);
  unsigned char header[kDocumentHeaderLength];
  int32_t delivered =
      source.RecordRetrieveFirst(Dovek::INDEX_NONE, header, sizeof header, Dovek::LOCK_MODE_NONE);
  int64_t position = 0;
  for (;;) {
    if (delivered != kDocumentHeaderLength) {
      const int32_t status = source.GetLastStatusCode();
      if (status == Dovek::STATUS_CODE_END_OF_FILE && position >= last_position) break;
      // Carry on at the next position that can be read. The positions skipped, or an end
      // that cannot be read, make one stretch of the file that is lost.
      bool skipped = false;
      while (++position <= last_position && source.RecordRetrieveByCursorPosition(
                                                Dovek::INDEX_NONE, position, header, sizeof header,
                                                Dovek::LOCK_MODE_NONE) != kDocumentHeaderLength) {
        skipped = true;
      }
      if (skipped || position > last_position) ++counts->unreadable_stretches;
      if (position > last_position) break;
    }
    position = source.GetCursorPosition();
    ReadRecord record;
    if (ReadDocumentRecord(source, header, &record)) {
      const int32_t status = writer.Write(record);
      if (status == Dovek::STATUS_CODE_DUPLICATE_KEY_VALUE) {
        ++counts->damaged_records;  // a second record under an identifier already copied
      } else if (status != Dovek::STATUS_CODE_SUCCESS) {
        return status;
      } else {
        counts->copied.insert(record.identifier);
      }
    } else {
      ++counts->damaged_records;
    }
    // The chunk reads leave the walk where it was.
    delivered = source.RecordRetrieveNext(header, sizeof header, Dovek::LOCK_MODE_NONE);
  }
  int32_t status = writer.Commit();
  const int32_t highest_known = counts->indexed.empty() ? 0 : *counts->indexed.rbegin();
  const int32_t highest_copied = counts->copied.empty() ? 0 : *counts->copied.rbegin();
  if (status == Dovek::STATUS_CODE_SUCCESS && highest_known > highest_copied) {
    status = writer.ReserveUpTo(highest_known);
  }
  return status;
}

void PrintSalvageReport(const std::string& name, const std::string& out,
                        const SalvageCounts& counts, std::vector<int32_t>* lost) {
  for (int32_t identifier : counts.indexed) {
    if (counts.copied.count(identifier) == 0) lost->push_back(identifier);
  }
  std::printf("copied %zu documents from '%s' into '%s'\n", counts.copied.size(), name.c_str(),
              out.c_str());
  if (!lost->empty()) {
    std::string listed;
    for (size_t i = 0; i < lost->size() && i < kListedLosses; ++i) {
      listed += (i == 0 ? "" : ", ") + std::to_string((*lost)[i]);
    }
    if (lost->size() > kListedLosses) listed += ", ...";
    std::printf("lost %zu documents: %s\n", lost->size(), listed.c_str());
  }
  if (counts.damaged_records > 0) {
    std::printf("lost %" PRId64 " damaged records (their identifiers cannot be trusted)\n",
                counts.damaged_records);
  }
  if (counts.unreadable_stretches > 0) {
    std::printf("unreadable stretches of the file: %" PRId64 "\n", counts.unreadable_stretches);
  }
  if (!counts.index_complete) {
    std::printf(
        "the index could not be read to its end: documents lost with it are not "
        "counted above\n");
  }
}

int RunSalvage(const GlobalOptions& options, const std::string& name, const std::string& out) {
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  std::string why;
  if (!IsValidCollectionName(name, &why) || !IsValidCollectionName(out, &why)) {
    return ReportError(why);
  }
  if (CollectionFileName(name) == CollectionFileName(out)) {
    return ReportError("the new collection must have a name of its own");
  }
  // The damaged file has a client of its own: the new collection's transactions must not
  // reach it.
  Session reading;
  if (reading.Start(options) != kExitSuccess) return kExitFailure;
  OpenFile source(reading, CollectionFileName(name), /*read_only=*/true);
  if (source.status() != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot open the collection '" + name + "'; nothing can be read from it",
                        source.status());
  }
  int32_t status = Dovek::STATUS_CODE_SUCCESS;
  if (!HasCollectionLayout(source.file(), &status) && status != Dovek::STATUS_CODE_FILE_DAMAGED) {
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      return ReportStatus("cannot read the definition of '" + name + "'", status);
    }
    return ReportError("'" + CollectionFileName(name) + "' is an engine file but not a collection");
  }
  status = session.client().CollectionCreate(CollectionFileName(out).c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot create the collection '" + out + "'", status);
  }
  SalvageCounts counts;
  {
    OpenCollection target(session, out);
    if (target.result() != kExitSuccess) return kExitFailure;
    OpenFile target_file(session, CollectionFileName(out), /*read_only=*/false);
    if (target_file.status() != Dovek::STATUS_CODE_SUCCESS) {
      return ReportStatus("cannot open the collection '" + out + "'", target_file.status());
    }
    SalvageWriter writer(session.client(), target_file.file(), target.collection());
    status = CopyReadable(source.file(), writer, &counts);
  }
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot write the collection '" + out +
                            "' (it holds what was copied "
                            "before)",
                        status);
  }
  std::vector<int32_t> lost;
  PrintSalvageReport(name, out, counts, &lost);
  const bool complete = lost.empty() && counts.damaged_records == 0 &&
                        counts.unreadable_stretches == 0 && counts.index_complete;
  return complete ? kExitSuccess : kExitFailure;
}

}  // namespace

void AddRepairCommands(CLI::App& app, const GlobalOptions& options, Action* action) {
  auto name = std::make_shared<std::string>();
  auto repair = std::make_shared<bool>(false);
  CLI::App* check = app.add_subcommand(
      "check",
      "Run the engine's integrity check on the collection NAME and print its findings, then "
      "compare its field indexes with its documents (exit status 1 when it is damaged or an "
      "index is not up to date)");
  check->add_option("NAME", *name, "Collection")->required();
  check->add_flag("--repair", *repair,
                  "Build every field index that lags or differs from the documents again");
  check->callback([&options, action, name, repair] {
    *action = [&options, name, repair] { return RunCheck(options, *name, *repair); };
  });

  auto out = std::make_shared<std::string>();
  CLI::App* salvage = app.add_subcommand(
      "salvage",
      "Copy every document that can still be read from the damaged collection NAME "
      "into the new collection OUT, keeping identifiers, and report what was lost "
      "(exit status 1 when something was)");
  salvage->add_option("NAME", *name, "The damaged collection (only read)")->required();
  salvage->add_option("OUT", *out, "The new collection (must not exist yet)")->required();
  salvage->callback([&options, action, name, out] {
    *action = [&options, name, out] { return RunSalvage(options, *name, *out); };
  });
}

}  // namespace dovek::tool
