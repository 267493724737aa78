// put, get, update and delete: one document at a time, by identifier.
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "document_record.h"
#include "file_io.h"
#include "json_text.h"
#include "number_options.h"

namespace dovek::tool {
namespace {

// One object serves all four commands, each filling the members its options name. binary_path is a
// file to read for put and update but the file to write for get; empty means the option was not
// given.
struct DocumentArguments {
  std::string name;
  int32_t identifier = 0;
  std::string json;
  std::string binary_path;
  bool drop_binary = false;
};

// The document text: the argument itself, or the standard input when it is "-".
bool ReadDocumentText(const std::string& argument, std::string* text) {
  std::string why;
  if (argument != "-") {
    *text = argument;
  } else if (!ReadWholeFile("-", text, &why)) {
    ReportError(why);
    return false;
  }
  // Both sources pass this test, and the callers run it before they start a session, so a text it
  // refuses never reaches the collection.
  if (!IsStorableDocument(*text, &why)) {
    ReportError("the document is " + why);
    return false;
  }
  return true;
}

// An empty path is a success that leaves `binary` as it was, which is an empty string in both
// callers.
bool ReadBinaryPart(const std::string& path, std::string* binary) {
  if (path.empty()) return true;
  std::string why;
  if (!ReadWholeFile(path, binary, &why)) {
    ReportError(why);
    return false;
  }
  // The callers pass the size to the library as an int32_t, and this limit keeps their casts
  // exact: 2147483647 bytes go through, one more is refused.
  if (binary->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    ReportError("the binary part '" + path + "' is larger than 2 GiB");
    return false;
  }
  return true;
}

std::string DocumentLabel(const std::string& name, int32_t identifier) {
  return "document " + std::to_string(identifier) + " of '" + name + "'";
}

// The binary part of a document. The library does not report its length, so it is read from
// the document's header first, through a plain handle on the collection file.
bool RetrieveBinaryPart(Session& session, OpenCollection& open, int32_t identifier,
                        std::string* binary) {
  OpenFile file(session, CollectionFileName(open.name()), /*read_only=*/true);
  if (file.status() != Dovek::STATUS_CODE_SUCCESS) {
    ReportStatus("cannot open the collection '" + open.name() + "'", file.status());
    return false;
  }
  // The header is found by the encoded identifier in index 0. The comparison is for equality, so a
  // missing identifier fails rather than landing on a neighbour, and any count other than the full
  // header length is treated as a failure.
  unsigned char key[4];
  EncodeIdentifierKey(identifier, key);
  unsigned char header_bytes[kDocumentHeaderLength];
  int32_t read =
      file.file().RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key, 4, header_bytes,
                                 kDocumentHeaderLength, Dovek::LOCK_MODE_NONE);
  if (read != kDocumentHeaderLength) {
    ReportStatus("cannot read " + DocumentLabel(open.name(), identifier),
                 file.file().GetLastStatusCode());
    return false;
  }
  DocumentHeader header = DecodeDocumentHeader(header_bytes);
  // Has to come before the length is used as a size: cast to size_t, a value such as -2 would turn
  // into a huge one.
  if (header.binary_length < 0) {
    ReportError(DocumentLabel(open.name(), identifier) + " has a damaged header");
    return false;
  }
  // One byte more than the binary part, so a length of 0 still gives a buffer to point at. Only
  // binary_length bytes are copied out below, by count, so zero bytes inside the data survive.
  std::vector<char> buffer(static_cast<size_t>(header.binary_length) + 1);
  if (open.collection().DocumentRetrieve(identifier, buffer.data(), header.binary_length + 1) ==
      nullptr) {
    ReportStatus("cannot read " + DocumentLabel(open.name(), identifier),
                 open.collection().GetLastStatusCode());
    return false;
  }
  binary->assign(buffer.data(), static_cast<size_t>(header.binary_length));
  return true;
}

// The inputs are read before the session starts, so a bad text or an unreadable file ends the
// command before the collection is opened. Without --binary the second part stays empty and is
// stored with length 0.
int RunPut(const GlobalOptions& options, const DocumentArguments& arguments) {
  std::string json, binary;
  if (!ReadDocumentText(arguments.json, &json) || !ReadBinaryPart(arguments.binary_path, &binary)) {
    return kExitFailure;
  }
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, arguments.name);
  if (open.result() != kExitSuccess) return kExitFailure;
  int64_t identifier = open.collection().DocumentCreate(json.c_str(), binary.data(),
                                                        static_cast<int32_t>(binary.size()));
  // DocumentCreate signals failure with -1 in place of an identifier, and the reason has to be
  // asked for separately; DocumentUpdate and DocumentDelete return their status directly.
  if (identifier == -1) {
    return ReportStatus("cannot store the document in '" + arguments.name + "'",
                        open.collection().GetLastStatusCode());
  }
  std::printf("%" PRId64 "\n", identifier);
  return kExitSuccess;
}

int RunGet(const GlobalOptions& options, const DocumentArguments& arguments) {
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, arguments.name, Access::kRead);
  if (open.result() != kExitSuccess) return kExitFailure;
  const char* json = open.collection().DocumentRetrieve(arguments.identifier);
  if (json == nullptr) {
    return ReportStatus("cannot read " + DocumentLabel(arguments.name, arguments.identifier),
                        open.collection().GetLastStatusCode());
  }
  std::string text(json);  // the library's buffer is reused by the next retrieval
  if (!arguments.binary_path.empty()) {
    std::string binary, why;
    // The binary part is fetched and written before the text is printed, so a failure in either
    // step leaves the standard output empty.
    if (!RetrieveBinaryPart(session, open, arguments.identifier, &binary)) return kExitFailure;
    if (!WriteWholeFile(arguments.binary_path, binary, &why)) return ReportError(why);
  }
  std::printf("%s\n", text.c_str());
  return kExitSuccess;
}

// `binary` reaches DocumentUpdate in one of three ways: new bytes from --binary, empty with
// --drop-binary, or the stored bytes fetched back when neither is given.
int RunUpdate(const GlobalOptions& options, const DocumentArguments& arguments) {
  std::string json, binary;
  if (!ReadDocumentText(arguments.json, &json) || !ReadBinaryPart(arguments.binary_path, &binary)) {
    return kExitFailure;
  }
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, arguments.name);
  if (open.result() != kExitSuccess) return kExitFailure;
  // An update replaces the binary part too; without a new one the old one is carried over, so
  // that changing the JSON text never loses it by accident.
  if (arguments.binary_path.empty() && !arguments.drop_binary &&
      !RetrieveBinaryPart(session, open, arguments.identifier, &binary)) {
    // An identifier without a document already fails here when the old part is wanted, so the
    // message says that it cannot be read, not that it cannot be updated.
    return kExitFailure;
  }
  int32_t status = open.collection().DocumentUpdate(
      arguments.identifier, json.c_str(), binary.data(), static_cast<int32_t>(binary.size()));
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot update " + DocumentLabel(arguments.name, arguments.identifier),
                        status);
  }
  return kExitSuccess;
}

int RunDelete(const GlobalOptions& options, const DocumentArguments& arguments) {
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, arguments.name);
  if (open.result() != kExitSuccess) return kExitFailure;
  int32_t status = open.collection().DocumentDelete(arguments.identifier);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot delete " + DocumentLabel(arguments.name, arguments.identifier),
                        status);
  }
  return kExitSuccess;
}

using Runner = int (*)(const GlobalOptions&, const DocumentArguments&);

// Ties a command to its Run function. Both lambdas capture the shared pointer by value, so the
// arguments that the options write into are still there when the action runs; `options` is a
// reference and has to outlive it.
void SetAction(CLI::App* command, const GlobalOptions& options, Action* action,
               std::shared_ptr<DocumentArguments> arguments, Runner run) {
  command->callback([&options, action, arguments, run] {
    *action = [&options, arguments, run] { return run(options, *arguments); };
  });
}

}  // namespace

void AddDocumentCommands(CLI::App& app, const GlobalOptions& options, Action* action) {
  auto arguments = std::make_shared<DocumentArguments>();
  DocumentArguments& a = *arguments;

  CLI::App* put = app.add_subcommand("put", "Store a document and print its new identifier");
  put->add_option("NAME", a.name, "Collection")->required();
  put->add_option("JSON", a.json, "The document, a JSON text ('-': read the standard input)")
      ->required();
  put->add_option("--binary", a.binary_path, "File whose bytes become the binary part")
      ->type_name("FILE");
  SetAction(put, options, action, arguments, RunPut);

  CLI::App* get = app.add_subcommand("get", "Print the JSON text of a document");
  get->add_option("NAME", a.name, "Collection")->required();
  // The check runs during parsing, so an ID it refuses is a usage error and no session is started.
  get->add_option("ID", a.identifier, "Identifier of the document")
      ->required()
      ->check(DocumentIdentifierNumber());
  get->add_option("--binary-out", a.binary_path, "Write the document's binary part to FILE")
      ->type_name("FILE");
  SetAction(get, options, action, arguments, RunGet);

  CLI::App* update = app.add_subcommand(
      "update", "Replace the JSON text of a document; its binary part is kept unless replaced");
  update->add_option("NAME", a.name, "Collection")->required();
  update->add_option("ID", a.identifier, "Identifier of the document")
      ->required()
      ->check(DocumentIdentifierNumber());
  update->add_option("JSON", a.json, "The new text ('-': read the standard input)")->required();
  CLI::Option* binary =
      update->add_option("--binary", a.binary_path, "New binary part from FILE")->type_name("FILE");
  // RunUpdate would take the file and ignore the flag if both were given; excluding the pair turns
  // that into a usage error.
  update->add_flag("--drop-binary", a.drop_binary, "Remove the binary part")->excludes(binary);
  SetAction(update, options, action, arguments, RunUpdate);

  CLI::App* remove = app.add_subcommand("delete", "Delete a document");
  remove->add_option("NAME", a.name, "Collection")->required();
  remove->add_option("ID", a.identifier, "Identifier of the document")
      ->required()
      ->check(DocumentIdentifierNumber());
  SetAction(remove, options, action, arguments, RunDelete);
}

}  // namespace dovek::tool
