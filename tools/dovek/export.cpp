// export: the documents of a collection, or those that match a query, as JSON Lines, a JSON
// array or CSV rows, in identifier order, to the standard output or to a file. Binary parts are
// not part of the output.
//
// Without a query the export walks the collection file itself, record by record: it also hands
// out documents whose JSON text is too long for the library's reads and queries (other programs
// may have stored such texts), so that whatever a collection holds can always be got out of
// it. With a query it walks a document cursor. Either way it is one pass, and nothing is held
// in memory but the document at hand. A file named with -o is written beside its place and
// renamed over it only when everything was written, so a failed export leaves it as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "document_output.h"
#include "document_record.h"

namespace dovek::tool {
namespace {

struct ExportArguments {
  std::string name;
  std::string query;  // empty: every document
  std::string output_path;
  std::string format = "jsonl";
  OutputOptions output;
};

// Reads the JSON text of the current record, whose header is `header`.
bool ReadJsonPart(DovekFile& file, const DocumentHeader& header, std::vector<char>* buffer,
                  int32_t* status) {
  if (header.json_length <= 0 || header.json_offset < kDocumentHeaderLength) {
    *status = Dovek::STATUS_CODE_FILE_DAMAGED;
    return false;
  }
  buffer->resize(static_cast<size_t>(header.json_length));
  int32_t read = file.RecordRetrieveChunk(header.json_offset, header.json_length, buffer->data(),
                                          header.json_length, Dovek::LOCK_MODE_NONE);
  if (read != header.json_length) {
    *status = file.GetLastStatusCode();
    return false;
  }
  buffer->back() = '\0';  // the stored text ends with its zero byte; a damaged one is cut there
  return true;
}

// A transaction of the session's client for the life of the object, ended (it only reads) when
// the object goes.
class ReadTransaction {
 public:
  explicit ReadTransaction(DovekClient& client) : client_(client) {
    status_ = client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE);
  }
  ~ReadTransaction() {
    if (status_ == Dovek::STATUS_CODE_SUCCESS) client_.TransactionEnd();
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  int32_t status() const { return status_; }

 private:
  DovekClient& client_;
  int32_t status_;
};

// Every document of the collection file, record by record, in one transaction: the export is
// one committed state of the collection, and the records read ahead are handed out without
// asking the store again, before each, whether another client committed meanwhile (on a server
// that question is a round trip per document).
int WriteEveryDocument(Session& session, const std::string& name, DocumentWriter& writer) {
  ReadTransaction transaction(session.client());
  if (transaction.status() != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot begin reading the collection '" + name + "'", transaction.status());
  }
  OpenFile file(session, CollectionFileName(name), /*read_only=*/true);
  if (file.status() != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot open the collection '" + name + "'", file.status());
  }
  unsigned char header[kDocumentHeaderLength];
  std::vector<char> json;
  int32_t read = file.file().RecordRetrieveFirst(Dovek::INDEX_0, header, kDocumentHeaderLength,
                                                 Dovek::LOCK_MODE_NONE);
  while (read == kDocumentHeaderLength) {
    DocumentHeader decoded = DecodeDocumentHeader(header);
    int32_t status = Dovek::STATUS_CODE_SUCCESS;
    if (!ReadJsonPart(file.file(), decoded, &json, &status)) {
      return ReportStatus(
          "cannot read document " + std::to_string(decoded.identifier) + " of '" + name + "'",
          status);
    }
    writer.Write(decoded.identifier, std::string_view(json.data()));
    read = file.file().RecordRetrieveNext(header, kDocumentHeaderLength, Dovek::LOCK_MODE_NONE);
  }
  int32_t status = file.file().GetLastStatusCode();
  if (status != Dovek::STATUS_CODE_END_OF_FILE) {
    return ReportStatus("cannot read the collection '" + name + "'", status);
  }
  return kExitSuccess;
}

// The output stream: the standard output, or a file beside `path` renamed over it at the end.
class ExportOutput {
 public:
  explicit ExportOutput(const std::string& path)
      : path_(path), partial_(path.empty() ? "" : path + ".dovek-partial") {
    stream_ = path.empty() ? stdout : std::fopen(partial_.c_str(), "wb");
  }
  ~ExportOutput() {
    if (stream_ != nullptr && stream_ != stdout) {
      std::fclose(stream_);
      std::remove(partial_.c_str());
    }
  }
  ExportOutput(const ExportOutput&) = delete;
  ExportOutput& operator=(const ExportOutput&) = delete;

  std::FILE* stream() const { return stream_; }
  const std::string& partial() const { return partial_; }
  // Puts the written file in its place; false (with errno) when that fails.
  bool Finish() {
    if (stream_ == stdout) return true;
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0 || std::rename(partial_.c_str(), path_.c_str()) != 0) {
      std::remove(partial_.c_str());
      return false;
    }
    return true;
  }

 private:
  std::string path_;
  std::string partial_;
  std::FILE* stream_;
};

int RunExport(const GlobalOptions& options, ExportArguments arguments) {
  arguments.output.format = arguments.format == "csv"          ? OutputFormat::kCsv
                            : arguments.format == "json-array" ? OutputFormat::kJsonArray
                                                               : OutputFormat::kJsonLines;
  std::string why;
  if (!CheckOutputOptions(arguments.output, &why)) {
    ReportError(why);
    return kExitUsage;
  }
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  if (CheckCollection(session, arguments.name, Access::kRead) != kExitSuccess) return kExitFailure;
  ExportOutput output(arguments.output_path);
  if (output.stream() == nullptr) {
    return ReportError("cannot create '" + output.partial() + "': " + std::strerror(errno));
  }
  DocumentWriter writer(output.stream(), arguments.output);
  writer.Begin();
  int result = kExitSuccess;
  if (arguments.query.empty()) {
    result = WriteEveryDocument(session, arguments.name, writer);
  } else {
    OpenCollection open(session, arguments.name, Access::kRead);
    if (open.result() != kExitSuccess) return kExitFailure;
    result = WriteMatches(open.collection(), arguments.query, -1, writer);
  }
  if (result != kExitSuccess) return result;  // a file named with -o stays as it was
  const std::string target =
      arguments.output_path.empty() ? "the standard output" : "'" + arguments.output_path + "'";
  if (!writer.End() || !output.Finish()) {
    return ReportError("cannot write " + target + ": " + std::strerror(errno));
  }
  return kExitSuccess;
}

}  // namespace

void AddExportCommand(CLI::App& app, const GlobalOptions& options, Action* action) {
  auto arguments = std::make_shared<ExportArguments>();
  CLI::App* command = app.add_subcommand(
      "export", "Print the documents of a collection, or those that match QUERY, in a format");
  command->footer(
      "\nFormats: jsonl (JSON Lines, one document per line, the default), json-array (one JSON\n"
      "array of the documents), csv (a header row of the --fields, then one row per document,\n"
      "lines ended by CR LF, fields quoted as RFC 4180 says; a field is a member name or a\n"
      "dotted path into nested objects, strings are printed as text, null and missing members\n"
      "as empty fields, other values as JSON). --with-ids puts each identifier and a tab\n"
      "before its document (csv: an _id column first). Binary parts are not exported.");
  command->add_option("NAME", arguments->name, "Collection")->required();
  command->add_option("QUERY", arguments->query,
                      "Export only the documents that match this JSON query");
  command
      ->add_option("-o,--output", arguments->output_path, "Write to FILE, not the standard output")
      ->type_name("FILE");
  command->add_option("--format", arguments->format, "jsonl, json-array or csv")
      ->check(CLI::IsMember({"jsonl", "json-array", "csv"}))
      ->capture_default_str();
  command->add_option("--fields", arguments->output.fields, "CSV columns, e.g. code,name,type")
      ->delimiter(',')
      ->type_name("A,B,...");
  command->add_flag("--with-ids", arguments->output.with_ids, "Print each document's identifier");
  command->add_flag("--pretty", arguments->output.pretty,
                    "Indent each document over several lines (jsonl, json-array)");
  command->callback([&options, action, arguments] {
    *action = [&options, arguments] { return RunExport(options, *arguments); };
  });
}

}  // namespace dovek::tool
