// query: the documents of a collection that match a JSON query, as JSON Lines (or indented, or
// with their identifiers), or only their identifiers, or their number. One walk of a document
// cursor does it all: nothing is read twice, and --limit ends the walk once it is reached. A
// query that fails prints the query language's own message ("Error: ...") and exits with
// status 1; the matches before the failure have been printed.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "document_output.h"
#include "file_io.h"
#include "number_options.h"

namespace dovek::tool {
namespace {

struct QueryArguments {
  std::string name;
  std::string query;
  bool ids = false;
  bool count = false;
  int64_t limit = -1;
  OutputOptions output;
};

// --ids and --count: the same walk, printing identifiers or counting.
int WalkMatches(DovekCollection& collection, const QueryArguments& arguments) {
  DovekDocumentCursor cursor;
  int32_t status = collection.OpenCursor(&cursor, arguments.query.c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) return ReportStatus("the query failed", status);
  int64_t found = 0;
  for (; arguments.limit < 0 || found < arguments.limit; ++found) {
    status = cursor.Next();
    if (status != Dovek::STATUS_CODE_SUCCESS) break;
    if (arguments.ids) std::printf("%" PRId64 "\n", cursor.Identifier());
  }
  if (status != Dovek::STATUS_CODE_SUCCESS && status != Dovek::STATUS_CODE_END_OF_FILE) {
    return ReportWalkFailure(cursor, status);
  }
  if (arguments.count) std::printf("%" PRId64 "\n", found);
  if (std::fflush(stdout) != 0) return ReportError("cannot write the standard output");
  return kExitSuccess;
}

int RunQuery(const GlobalOptions& options, QueryArguments arguments) {
  std::string why;
  if (arguments.query == "-" && !ReadWholeFile("-", &arguments.query, &why)) {
    return ReportError(why);
  }
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, arguments.name, Access::kRead);
  if (open.result() != kExitSuccess) return kExitFailure;
  if (arguments.ids || arguments.count) return WalkMatches(open.collection(), arguments);

  DocumentWriter writer(stdout, arguments.output);
  writer.Begin();
  const int result = WriteMatches(open.collection(), arguments.query, arguments.limit, writer);
  if (!writer.End()) return ReportError("cannot write the standard output");
  return result;
}

}  // namespace

void AddQueryCommand(CLI::App& app, const GlobalOptions& options, Action* action) {
  auto arguments = std::make_shared<QueryArguments>();
  CLI::App* command = app.add_subcommand(
      "query", "Print the documents that match QUERY as JSON Lines, smallest identifier first");
  command->footer(
      "\nThe documents are printed as the scan finds them, in one pass; --limit ends the scan\n"
      "once N are printed. --with-ids puts each document's identifier and a tab before it.\n"
      "When the query fails on a document, the matches before it have been printed, and the\n"
      "message names the document it stopped at.");
  command->add_option("NAME", arguments->name, "Collection")->required();
  command
      ->add_option("QUERY", arguments->query,
                   "A JSON query, e.g. '{\"type\": \"Canton\"}' ('-': read the standard input)")
      ->required();
  CLI::Option* ids = command->add_flag("--ids", arguments->ids, "Print identifiers only");
  CLI::Option* count = command
                           ->add_flag("--count", arguments->count,
                                      "Print the number of matches only (at most N with --limit)")
                           ->excludes(ids);
  command->add_option("--limit", arguments->limit, "Print at most N results")
      ->type_name("N")
      ->check(WholeNumber(0, INT64_MAX));
  command
      ->add_flag("--with-ids", arguments->output.with_ids,
                 "Print each document's identifier and a tab before it")
      ->excludes(ids)
      ->excludes(count);
  command->add_flag("--pretty", arguments->output.pretty, "Indent each document over several lines")
      ->excludes(ids)
      ->excludes(count);
  command->callback([&options, action, arguments] {
    *action = [&options, arguments] { return RunQuery(options, *arguments); };
  });
}

}  // namespace dovek::tool
