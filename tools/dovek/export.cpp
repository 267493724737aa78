// export: every document of a collection as JSON Lines, in identifier order. Binary parts are
// not part of the output.
//
// The export walks the collection file itself, record by record, instead of asking a query for
// every identifier: it needs no memory for the identifiers, and it also hands out documents
// whose JSON text is too long for the library's reads and queries (other programs may have
// stored such texts), so that whatever a collection holds can always be got out of it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "document_record.h"
#include "json_text.h"

namespace dovek::tool {
namespace {

// Reads the JSON text of the current record, whose header is `header`.
bool ReadJsonPart(DovekFile& file, const DocumentHeader& header, std::string* json,
                  int32_t* status) {
  if (header.json_length <= 0 || header.json_offset < kDocumentHeaderLength) {
    *status = Dovek::STATUS_CODE_FILE_DAMAGED;
    return false;
  }
  std::vector<char> buffer(static_cast<size_t>(header.json_length));
  int32_t read = file.RecordRetrieveChunk(header.json_offset, header.json_length, buffer.data(),
                                          header.json_length, Dovek::LOCK_MODE_NONE);
  if (read != header.json_length) {
    *status = file.GetLastStatusCode();
    return false;
  }
  buffer.back() = '\0';  // the stored text ends with its zero byte; a damaged one is cut there
  json->assign(buffer.data());
  return true;
}

int RunExport(const GlobalOptions& options, const std::string& name) {
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  if (CheckCollection(session, name, Access::kRead) != kExitSuccess) return kExitFailure;
  OpenFile file(session, CollectionFileName(name), /*read_only=*/true);
  if (file.status() != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot open the collection '" + name + "'", file.status());
  }
  unsigned char header[kDocumentHeaderLength];
  int32_t read = file.file().RecordRetrieveFirst(Dovek::INDEX_0, header, kDocumentHeaderLength,
                                                 Dovek::LOCK_MODE_NONE);
  while (read == kDocumentHeaderLength) {
    DocumentHeader decoded = DecodeDocumentHeader(header);
    std::string json;
    int32_t status = Dovek::STATUS_CODE_SUCCESS;
    if (!ReadJsonPart(file.file(), decoded, &json, &status)) {
      return ReportStatus(
          "cannot read document " + std::to_string(decoded.identifier) + " of '" + name + "'",
          status);
    }
    std::string line = OnOneLine(json);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    read = file.file().RecordRetrieveNext(header, kDocumentHeaderLength, Dovek::LOCK_MODE_NONE);
  }
  int32_t status = file.file().GetLastStatusCode();
  if (status != Dovek::STATUS_CODE_END_OF_FILE) {
    return ReportStatus("cannot read the collection '" + name + "'", status);
  }
  if (std::fflush(stdout) != 0) return ReportError("cannot write the standard output");
  return kExitSuccess;
}

}  // namespace

void AddExportCommand(CLI::App& app, const GlobalOptions& options, Action* action) {
  auto name = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "export", "Print every document of a collection as JSON Lines (without binary parts)");
  command->add_option("NAME", *name, "Collection")->required();
  command->callback([&options, action, name] {
    *action = [&options, name] { return RunExport(options, *name); };
  });
}

}  // namespace dovek::tool
