// info: what the engine reports about a collection file (its definition, its number of
// documents, its indexes and their key segments), as a table or as JSON.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"

namespace dovek::tool {
namespace {

// Filled by position in ReadFileInfo, and all members have the same type, so the compiler would
// not notice a changed order here that is not repeated there.
struct SegmentInfo {
  int32_t index, offset, length, data_type, descending, duplicate_mode, modifiable, null_key_mode,
      acs_mode;
};

struct FileInfo {
  int64_t records = 0;
  int32_t count_status = Dovek::STATUS_CODE_SUCCESS;  // a damaged file may have no count
  int32_t fixed_record_length = 0, variable_length_mode = 0, file_version = 0, page_size = 0,
          index_count = 0, owner_mode = 0;
  std::vector<SegmentInfo> segments;
};

// Copies what the engine reports into plain values, so that printing needs no further engine calls
// for them. Returns the first failing status, in which case `info` may be partly filled; a failed
// record count is the exception and is kept in `count_status` instead.
int32_t ReadFileInfo(DovekFile& file, FileInfo* info) {
  DovekFileInformation information;
  int32_t status = file.GetInformation(&information);
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  info->records = information.GetRecordCount();
  // Has to follow GetRecordCount directly: a getter called in between could replace the status
  // that belongs to the count.
  info->count_status = information.GetLastStatusCode();
  info->fixed_record_length = information.GetFixedRecordLength();
  info->variable_length_mode = information.GetVariableLengthRecordsMode();
  info->file_version = information.GetFileVersion();
  info->page_size = information.GetPageSize();
  info->index_count = information.GetIndexCount();
  info->owner_mode = information.GetOwnerMode();
  int32_t segment_count = information.GetSegmentCount();
  // Segments are numbered from 0 across the whole file, not within an index; each one names the
  // index it belongs to.
  for (int32_t number = 0; number < segment_count; ++number) {
    DovekKeySegment segment;
    status = information.GetKeySegment(&segment, number);
    if (status != Dovek::STATUS_CODE_SUCCESS) return status;
    info->segments.push_back({segment.GetIndex(), segment.GetOffset(), segment.GetLength(),
                              segment.GetDataType(), segment.GetDescendingSortOrder(),
                              segment.GetDuplicateMode(), segment.GetModifiable(),
                              segment.GetNullKeyMode(), segment.GetACSMode()});
  }
  return Dovek::STATUS_CODE_SUCCESS;
}

void PrintTable(const std::string& name, const FileInfo& info) {
  std::printf("%-24s %s (%s)\n", "collection", name.c_str(), CollectionFileName(name).c_str());
  // `records` means something only when its status is success. Otherwise the row gives the reason,
  // and the rest of the table is still printed.
  if (info.count_status == Dovek::STATUS_CODE_SUCCESS) {
    std::printf("%-24s %" PRId64 "\n", "documents", info.records);
  } else {
    std::printf("%-24s cannot be counted: %s (status %d)\n", "documents",
                Dovek::StatusCodeToString(static_cast<Dovek::StatusCode>(info.count_status)),
                info.count_status);
  }
  std::printf("%-24s %d bytes\n", "fixed record length", info.fixed_record_length);
  std::printf("%-24s %s\n", "variable part",
              Dovek::VariableLengthRecordsModeToString(
                  static_cast<Dovek::VariableLengthRecordsMode>(info.variable_length_mode)));
  std::printf("%-24s %s\n", "file version",
              Dovek::FileVersionToString(static_cast<Dovek::FileVersion>(info.file_version)));
  std::printf("%-24s %s\n", "page size",
              Dovek::PageSizeToString(static_cast<Dovek::PageSize>(info.page_size)));
  std::printf("%-24s %s\n", "owner",
              Dovek::OwnerModeToString(static_cast<Dovek::OwnerMode>(info.owner_mode)));
  std::printf("%-24s %d\n", "indexes", info.index_count);
  std::printf("\n%-6s %-8s %-7s %-7s %-14s %-11s %-23s %-11s %s\n", "index", "segment", "offset",
              "length", "type", "order", "duplicates", "modifiable", "null keys");
  // The segment column shows the position in the whole list, so it does not start again at 0 with
  // the next index: two segments in index 0 and one in index 1 are shown as 0, 1 and 2.
  for (size_t number = 0; number < info.segments.size(); ++number) {
    const SegmentInfo& s = info.segments[number];
    std::printf("%-6d %-8zu %-7d %-7d %-14s %-11s %-23s %-11s %s\n", s.index, number, s.offset,
                s.length, Dovek::DataTypeToString(static_cast<Dovek::DataType>(s.data_type)),
                s.descending ? "descending" : "ascending",
                Dovek::DuplicateModeToString(static_cast<Dovek::DuplicateMode>(s.duplicate_mode)),
                s.modifiable ? "yes" : "no",
                Dovek::NullKeyModeToString(static_cast<Dovek::NullKeyMode>(s.null_key_mode)));
  }
}

// Builds a detached array that the caller owns; PrintJson hands it to the root object. It also
// carries the collation, which the table leaves out.
cJSON* SegmentsAsJson(const FileInfo& info) {
  cJSON* segments = cJSON_CreateArray();
  for (const SegmentInfo& s : info.segments) {
    cJSON* segment = cJSON_CreateObject();
    cJSON_AddNumberToObject(segment, "index", s.index);
    cJSON_AddNumberToObject(segment, "offset", s.offset);
    cJSON_AddNumberToObject(segment, "length", s.length);
    cJSON_AddStringToObject(segment, "dataType",
                            Dovek::DataTypeToString(static_cast<Dovek::DataType>(s.data_type)));
    cJSON_AddBoolToObject(segment, "descending", s.descending != 0);
    cJSON_AddStringToObject(
        segment, "duplicates",
        Dovek::DuplicateModeToString(static_cast<Dovek::DuplicateMode>(s.duplicate_mode)));
    cJSON_AddBoolToObject(segment, "modifiable", s.modifiable != 0);
    cJSON_AddStringToObject(
        segment, "nullKeys",
        Dovek::NullKeyModeToString(static_cast<Dovek::NullKeyMode>(s.null_key_mode)));
    cJSON_AddStringToObject(segment, "collation",
                            Dovek::ACSModeToString(static_cast<Dovek::ACSMode>(s.acs_mode)));
    // The array takes ownership of the segment here, so it is not deleted separately.
    cJSON_AddItemToArray(segments, segment);
  }
  return segments;
}

// Like SegmentsAsJson, returns an array the caller has to attach or delete. With no field indexes
// the array is empty, so the member is present in the output either way.
cJSON* FieldIndexesAsJson(const std::vector<DovekFieldIndex>& indexes) {
  cJSON* list = cJSON_CreateArray();
  for (const DovekFieldIndex& index : indexes) {
    cJSON* item = cJSON_CreateObject();
    cJSON_AddStringToObject(item, "field", index.field.c_str());
    cJSON_AddBoolToObject(item, "current", index.current);
    // Pairing each key with its count lets one loop add them all. The keys are part of the printed
    // JSON, so renaming one changes what readers of the output see.
    const std::pair<const char*, int64_t> counts[] = {
        {"numbers", index.numbers},          {"strings", index.strings},
        {"booleans", index.booleans},        {"nulls", index.nulls},
        {"objects", index.objects},          {"arrays", index.arrays},
        {"mixedArrays", index.mixed_arrays}, {"missing", index.missing},
        {"unreadable", index.unreadable}};
    for (const auto& [key, count] : counts) {
      // cJSON holds numbers as doubles, which are exact for whole numbers up to 2^53; a larger
      // count could be rounded.
      cJSON_AddNumberToObject(item, key, static_cast<double>(count));
    }
    cJSON_AddItemToArray(list, item);
  }
  return list;
}

void PrintJson(const std::string& name, const FileInfo& info,
               const std::vector<DovekFieldIndex>& field_indexes) {
  cJSON* root = cJSON_CreateObject();
  cJSON_AddStringToObject(root, "name", name.c_str());
  cJSON_AddStringToObject(root, "file", CollectionFileName(name).c_str());
  if (info.count_status == Dovek::STATUS_CODE_SUCCESS) {
    cJSON_AddNumberToObject(root, "documents", static_cast<double>(info.records));
  } else {
    // Null keeps an unknown count apart from a collection that holds 0 documents, and the member
    // exists in both cases.
    cJSON_AddNullToObject(root, "documents");
  }
  cJSON_AddNumberToObject(root, "fixedRecordLength", info.fixed_record_length);
  cJSON_AddStringToObject(
      root, "variableLengthRecords",
      Dovek::VariableLengthRecordsModeToString(
          static_cast<Dovek::VariableLengthRecordsMode>(info.variable_length_mode)));
  cJSON_AddStringToObject(
      root, "fileVersion",
      Dovek::FileVersionToString(static_cast<Dovek::FileVersion>(info.file_version)));
  // Given as the engine's number, while the table prints the page size through PageSizeToString.
  cJSON_AddNumberToObject(root, "pageSize", info.page_size);
  cJSON_AddNumberToObject(root, "indexCount", info.index_count);
  // From here the root owns both arrays, so the single cJSON_Delete below frees the whole tree.
  cJSON_AddItemToObject(root, "segments", SegmentsAsJson(info));
  cJSON_AddItemToObject(root, "fieldIndexes", FieldIndexesAsJson(field_indexes));
  // The text is a separate allocation, which is why the tree can go before it is printed. It is
  // null when printing failed, and then nothing is written.
  char* text = cJSON_Print(root);
  cJSON_Delete(root);
  if (text != nullptr) std::printf("%s\n", text);
  cJSON_free(text);
}

// Gathers everything before printing anything, so a failure on the way leaves no half-written
// table or JSON on the standard output. The name is checked first, before a session is started for
// it.
int RunInfo(const GlobalOptions& options, const std::string& name, bool as_json) {
  std::string why;
  if (!IsValidCollectionName(name, &why)) return ReportError(why);
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenFile file(session, CollectionFileName(name), /*read_only=*/true);
  if (file.status() != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot open the collection '" + name + "'", file.status());
  }
  FileInfo info;
  int32_t status = ReadFileInfo(file.file(), &info);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot read the information of '" + name + "'", status);
  }
  std::vector<DovekFieldIndex> field_indexes;
  {
    // The definition comes from the file opened above, but field indexes are listed through a
    // collection, so the same name is opened a second way. The block ends the life of that object
    // before the output starts.
    OpenCollection collection(session, name, Access::kRead);
    if (collection.result() != kExitSuccess) return kExitFailure;
    status = collection.collection().IndexList(&field_indexes);
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      return ReportStatus("cannot list the field indexes of '" + name + "'", status);
    }
  }
  if (as_json) {
    PrintJson(name, info, field_indexes);
  } else {
    PrintTable(name, info);
    // The heading is skipped along with the table, because PrintFieldIndexes prints nothing for an
    // empty list.
    if (!field_indexes.empty()) {
      std::printf("\nfield indexes\n");
      PrintFieldIndexes(field_indexes);
    }
  }
  // A count that failed still lets the rest be shown, but the exit status tells scripts that the
  // information is incomplete.
  return info.count_status == Dovek::STATUS_CODE_SUCCESS ? kExitSuccess : kExitFailure;
}

}  // namespace

void AddInfoCommand(CLI::App& app, const GlobalOptions& options, Action* action) {
  // Shared with the callback and the action, because the parser fills these values after this
  // function has returned.
  auto name = std::make_shared<std::string>();
  auto as_json = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(
      "info", "Show the definition, document count, indexes and key segments of a collection");
  command->add_option("NAME", *name, "Collection")->required();
  command->add_flag("--json", *as_json, "Print the information as one JSON object");
  // The values are read when the action runs, not when it is stored, so they are the parsed ones.
  command->callback([&options, action, name, as_json] {
    *action = [&options, name, as_json] { return RunInfo(options, *name, *as_json); };
  });
}

}  // namespace dovek::tool
