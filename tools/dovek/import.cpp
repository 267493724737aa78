// import: many documents from a file of JSON Lines, a JSON array, an object whose only member
// is an array, or concatenated JSON values. The file is read as a stream, so memory does not
// grow with its size. Bad documents are reported with their line and skipped (or end the
// import with --stop-on-error); whatever was stored before a failure stays committed. A
// collection that does not exist yet is created.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "batch_writer.h"
#include "commands.h"
#include "json_compact.h"
#include "json_items.h"
#include "json_text.h"
#include "progress_bar.h"

namespace dovek::tool {
namespace {

struct ImportArguments {
  std::string name;
  std::string path;
  bool stop_on_error = false;
  int32_t batch_size = 10000;
  // Far below the 2 s another process's writer waits for the write lock that a batch holds,
  // long enough that commits cost little of an import's time.
  int32_t batch_ms = 200;
};

struct ImportCounts {
  int64_t bad = 0;
  bool stopped = false;
};

void ReportBadItem(ProgressBar& bar, const std::string& path, int64_t line, const std::string& why,
                   bool stopping) {
  bar.Clear();
  std::fprintf(stderr, "dovek: %s:%" PRId64 ": %s; %s\n", path.c_str(), line, why.c_str(),
               stopping ? "import stopped" : "skipped");
}

// The line of `offset` in an item that starts on `line`.
int64_t LineAt(const JsonItem& item, size_t offset) {
  int64_t line = item.line;
  for (size_t i = 0; i < offset && i < item.text.size(); ++i) line += item.text[i] == '\n';
  return line;
}

std::string DescribeInvalidByte(std::string_view text, size_t offset) {
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[offset]));
  return "not valid UTF-8: byte " + std::string(byte) + " at character " +
         std::to_string(offset + 1);
}

// Puts the document of `item` on one line into `compact`, or says in `why` (and `line`) why it
// cannot be stored. The one-pass check decides the common case; texts it does not accept are
// judged by the store's parser, after the checks of encoding and depth it would not make.
bool PrepareDocument(const JsonItem& item, std::string* compact, std::string* why, int64_t* line) {
  *line = item.line;
  if (item.cut) {
    *why = "too long: more than " + std::to_string(JsonItemReader::kLongestItem) + " bytes";
    return false;
  }
  compact->clear();
  const CompactResult result = CompactJson(item.text, compact);
  size_t offset = std::string_view::npos;
  if (result.fault == CompactFault::kInvalidUtf8) offset = result.offset;
  if (result.fault == CompactFault::kOther) offset = FindInvalidUtf8(item.text);
  if (offset != std::string_view::npos) {
    *line = LineAt(item, offset);
    *why = DescribeInvalidByte(item.text, offset);
    return false;
  }
  if (result.fault == CompactFault::kTooDeep) offset = result.offset;
  if (result.fault == CompactFault::kOther) offset = FindTooDeepNesting(item.text);
  if (offset != std::string_view::npos) {
    *line = LineAt(item, offset);
    *why = "nested deeper than " + std::to_string(kDeepestNesting) + " levels";
    return false;
  }
  if (result.fault == CompactFault::kOther) {
    const std::string text(item.text);
    if (!IsSingleJsonValue(text, why)) return false;
    *compact = OnOneLine(text);
  }
  return FitsTheStore(*compact, why);
}

// Feeds every document of `input` to the writer. Returns the engine's status of a failed
// write (which ends the import), or 0.
int32_t ImportItems(const ImportArguments& arguments, InputStream& input, size_t total,
                    DocumentBatchWriter& writer, ImportCounts* counts) {
  JsonItemReader reader(input);
  ProgressBar bar(total);
  JsonItem item;
  std::string compact, why;
  while (reader.Next(&item)) {
    int64_t line = item.line;
    if (!PrepareDocument(item, &compact, &why, &line)) {
      ++counts->bad;
      ReportBadItem(bar, arguments.path, line, why, arguments.stop_on_error);
      if (arguments.stop_on_error) {
        counts->stopped = true;
        return Dovek::STATUS_CODE_SUCCESS;
      }
      continue;
    }
    int32_t status = writer.Write(compact, item.line);
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      bar.Clear();
      ReportStatus(arguments.path + ":" + std::to_string(writer.failed_line()) + ": cannot store",
                   status);
      return status;
    }
    bar.Update(static_cast<size_t>(input.consumed()), writer.written());
  }
  if (reader.error().empty()) {
    bar.Finish(writer.written());
    return Dovek::STATUS_CODE_SUCCESS;
  }
  ++counts->bad;
  counts->stopped = true;
  ReportBadItem(bar, arguments.path, reader.error_line(), reader.error(), true);
  return Dovek::STATUS_CODE_SUCCESS;
}

// Creates the collection when its file does not exist; reports and returns kExitFailure when
// that fails.
int CreateMissingCollection(Session& session, const std::string& name) {
  std::string why;
  if (!IsValidCollectionName(name, &why)) return ReportError(why);
  struct stat file_status;
  const std::string path = session.directory() + "/" + CollectionFileName(name);
  if (stat(path.c_str(), &file_status) == 0) return kExitSuccess;
  const int32_t status = session.client().CollectionCreate(CollectionFileName(name).c_str());
  // Another process may have created it meanwhile, or it lies where the file system does not
  // see it (on a server): then it is there to be used.
  if (status == Dovek::STATUS_CODE_FILE_ALREADY_EXISTS) return kExitSuccess;
  if (status != Dovek::STATUS_CODE_SUCCESS && stat(path.c_str(), &file_status) != 0) {
    return ReportStatus("cannot create the collection '" + name + "'", status);
  }
  if (status == Dovek::STATUS_CODE_SUCCESS)
    std::printf("created the collection '%s'\n", name.c_str());
  return kExitSuccess;
}

class InputFile {
 public:
  explicit InputFile(const std::string& path)
      : stream_(path == "-" ? stdin : std::fopen(path.c_str(), "rb")), owned_(path != "-") {}
  ~InputFile() {
    if (owned_ && stream_ != nullptr) std::fclose(stream_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::FILE* stream() const { return stream_; }
  // The size of a regular file, or 0 when it is not known.
  size_t size() const {
    struct stat file_status;
    if (fstat(fileno(stream_), &file_status) != 0 || !S_ISREG(file_status.st_mode)) return 0;
    return static_cast<size_t>(file_status.st_size);
  }

 private:
  std::FILE* stream_;
  bool owned_;
};

int RunImport(const GlobalOptions& options, const ImportArguments& arguments) {
  InputFile input_file(arguments.path);
  if (input_file.stream() == nullptr) {
    return ReportError("cannot open '" + arguments.path + "': " + std::strerror(errno));
  }
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  if (CreateMissingCollection(session, arguments.name) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, arguments.name);
  if (open.result() != kExitSuccess) return kExitFailure;
  OpenFile file(session, CollectionFileName(arguments.name), /*read_only=*/false);
  if (file.status() != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot open the collection '" + arguments.name + "'", file.status());
  }

  ImportCounts counts;
  DocumentBatchWriter writer(session.client(), file.file(), open.collection(), arguments.batch_size,
                             std::chrono::milliseconds(arguments.batch_ms));
  InputStream input(input_file.stream());
  int32_t status = ImportItems(arguments, input, input_file.size(), writer, &counts);
  int32_t commit_status = writer.Commit();
  if (commit_status != Dovek::STATUS_CODE_SUCCESS) {
    ReportStatus(arguments.path + ":" + std::to_string(writer.failed_line()) +
                     ": cannot store the last documents",
                 commit_status);
  }
  // Each committed batch kept the field indexes current (the first one also built again an
  // index that lagged before): this finds nothing to do then, and builds again an index that
  // lagged where no batch committed, so that queries after the import use it.
  const int32_t index_status = open.collection().IndexRefresh();
  if (index_status != Dovek::STATUS_CODE_SUCCESS) {
    ReportStatus("cannot bring the field indexes of '" + arguments.name + "' up to date",
                 index_status);
  }
  bool read_failed = input.failed();
  if (read_failed) {
    ReportError("cannot read '" +
                (arguments.path == "-" ? std::string("standard input") : arguments.path) + "'");
  }
  std::printf("imported %" PRId64 " documents into '%s'", writer.committed(),
              arguments.name.c_str());
  if (counts.bad > 0) std::printf(", %" PRId64 " bad", counts.bad);
  if (counts.stopped || status != Dovek::STATUS_CODE_SUCCESS || read_failed) {
    std::printf(", stopped early");
  }
  std::printf("\n");
  bool clean = counts.bad == 0 && status == Dovek::STATUS_CODE_SUCCESS &&
               commit_status == Dovek::STATUS_CODE_SUCCESS && !read_failed &&
               index_status == Dovek::STATUS_CODE_SUCCESS;
  return clean ? kExitSuccess : kExitFailure;
}

}  // namespace

void AddImportCommand(CLI::App& app, const GlobalOptions& options, Action* action) {
  auto arguments = std::make_shared<ImportArguments>();
  CLI::App* command = app.add_subcommand(
      "import", "Store the documents of a file of JSON Lines, a JSON array or JSON values");
  command->footer(
      "\nFILE holds JSON Lines (one document per line), a JSON array of documents, an object\n"
      "whose only member is such an array, or JSON values one after the other (as 'jq .'\n"
      "prints them); the layout is told from the start of the file. The file is read as a\n"
      "stream. A collection that does not exist is created first. Bad documents (not JSON,\n"
      "not UTF-8, nested deeper than 1000 levels, longer than 61439 bytes) are reported with\n"
      "their line and skipped, and the exit status is then 1; the documents stored stay\n"
      "stored. A batch is committed after --batch-size documents or once it has been open\n"
      "for --batch-ms milliseconds, whichever comes first: it holds the file's write lock,\n"
      "which a writer in another process waits for at most 2 s. A progress bar is drawn on\n"
      "the standard error when it is a terminal.");
  command->add_option("NAME", arguments->name, "Collection (created when it does not exist)")
      ->required();
  command->add_option("FILE", arguments->path, "File to read ('-': the standard input)")
      ->required();
  command->add_flag("--stop-on-error", arguments->stop_on_error,
                    "Stop at the first bad document (those before it stay stored)");
  command
      ->add_option("--batch-size", arguments->batch_size,
                   "Documents committed together in one transaction")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  command
      ->add_option("--batch-ms", arguments->batch_ms,
                   "A batch open this many milliseconds is committed whatever its size, so that\n"
                   "other writers of the file wait for its write lock at most about that long")
      ->check(CLI::Range(1, 3600000))
      ->capture_default_str();
  command->callback([&options, action, arguments] {
    *action = [&options, arguments] { return RunImport(options, *arguments); };
  });
}

}  // namespace dovek::tool
