// import: many documents from a file of JSON Lines, a JSON array, or an object whose only
// member is an array. Bad documents are reported with their line and skipped (or end the
// import with --stop-on-error); whatever was stored before a failure stays committed.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "batch_writer.h"
#include "commands.h"
#include "file_io.h"
#include "json_items.h"
#include "json_text.h"
#include "progress_bar.h"

namespace dovek::tool {
namespace {

struct ImportArguments {
  std::string name;
  std::string path;
  bool stop_on_error = false;
  int32_t batch_size = 1000;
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

// Feeds every document of `input` to the writer. Returns the engine's status of a failed
// write (which ends the import), or 0.
int32_t ImportItems(const ImportArguments& arguments, const std::string& input,
                    DocumentBatchWriter& writer, ImportCounts* counts) {
  JsonItemReader reader(input);
  ProgressBar bar(input.size());
  JsonItem item;
  while (reader.Next(&item)) {
    std::string text(item.text);
    std::string why;
    bool storable = IsSingleJsonValue(text, &why);
    if (storable) {
      text = OnOneLine(text);
      storable = FitsTheStore(text, &why);
    }
    if (!storable) {
      ++counts->bad;
      ReportBadItem(bar, arguments.path, item.line, why, arguments.stop_on_error);
      if (arguments.stop_on_error) {
        counts->stopped = true;
        return Dovek::STATUS_CODE_SUCCESS;
      }
      continue;
    }
    int32_t status = writer.Write(text);
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      bar.Clear();
      ReportStatus(arguments.path + ":" + std::to_string(item.line) + ": cannot store", status);
      return status;
    }
    bar.Update(static_cast<size_t>(item.text.data() + item.text.size() - input.data()),
               writer.written());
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

int RunImport(const GlobalOptions& options, const ImportArguments& arguments) {
  std::string input, why;
  if (!ReadWholeFile(arguments.path, &input, &why)) return ReportError(why);
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, arguments.name);
  if (open.result() != kExitSuccess) return kExitFailure;
  OpenFile file(session, CollectionFileName(arguments.name), /*read_only=*/false);
  if (file.status() != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot open the collection '" + arguments.name + "'", file.status());
  }

  ImportCounts counts;
  DocumentBatchWriter writer(session.client(), file.file(), open.collection(),
                             arguments.batch_size);
  int32_t status = ImportItems(arguments, input, writer, &counts);
  int32_t commit_status = writer.Commit();
  if (commit_status != Dovek::STATUS_CODE_SUCCESS) {
    ReportStatus("cannot commit the last documents", commit_status);
  }
  std::printf("imported %" PRId64 " documents into '%s'", writer.committed(),
              arguments.name.c_str());
  if (counts.bad > 0) std::printf(", %" PRId64 " bad", counts.bad);
  if (counts.stopped || status != Dovek::STATUS_CODE_SUCCESS) std::printf(", stopped early");
  std::printf("\n");
  bool clean = counts.bad == 0 && status == Dovek::STATUS_CODE_SUCCESS &&
               commit_status == Dovek::STATUS_CODE_SUCCESS;
  return clean ? kExitSuccess : kExitFailure;
}

}  // namespace

void AddImportCommand(CLI::App& app, const GlobalOptions& options, Action* action) {
  auto arguments = std::make_shared<ImportArguments>();
  CLI::App* command =
      app.add_subcommand("import", "Store the documents of a file of JSON Lines or a JSON array");
  command->footer(
      "\nFILE holds JSON Lines (one document per line), a JSON array of documents, or an\n"
      "object whose only member is such an array. Bad documents are reported with their line\n"
      "and skipped, and the exit status is then 1; the documents stored stay stored. A\n"
      "progress bar is drawn on the standard error when it is a terminal.");
  command->add_option("NAME", arguments->name, "Collection")->required();
  command->add_option("FILE", arguments->path, "File to read ('-': the standard input)")
      ->required();
  command->add_flag("--stop-on-error", arguments->stop_on_error,
                    "Stop at the first bad document (those before it stay stored)");
  command
      ->add_option("--batch-size", arguments->batch_size,
                   "Documents committed together in one transaction")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  command->callback([&options, action, arguments] {
    *action = [&options, arguments] { return RunImport(options, *arguments); };
  });
}

}  // namespace dovek::tool
