// query: the documents of a collection that match a JSON query, as JSON Lines, or their
// identifiers, or their number. A query that fails prints the query language's own message
// ("Error: ...") and exits with status 1.
#include <algorithm>
#include <cinttypes>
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
};

int RunQuery(const GlobalOptions& options, const QueryArguments& arguments) {
  std::string query = arguments.query, why;
  if (query == "-" && !ReadWholeFile("-", &query, &why)) return ReportError(why);
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, arguments.name, Access::kRead);
  if (open.result() != kExitSuccess) return kExitFailure;
  DovekDocumentSet found;
  int32_t status = open.collection().Query(&found, query.c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportQueryFailure(open.collection().GetQueryStopIdentifier(), status);
  }

  if (arguments.count) {
    int64_t count = found.Size();
    if (arguments.limit >= 0) count = std::min(count, arguments.limit);
    std::printf("%" PRId64 "\n", count);
    return kExitSuccess;
  }
  if (arguments.ids) {
    for (int64_t printed = 0;
         found.Size() > 0 && (arguments.limit < 0 || printed < arguments.limit); ++printed) {
      std::printf("%" PRId64 "\n", found.Pop());
    }
    return kExitSuccess;
  }
  return PrintDocuments(open.collection(), arguments.name, found, arguments.limit);
}

}  // namespace

void AddQueryCommand(CLI::App& app, const GlobalOptions& options, Action* action) {
  auto arguments = std::make_shared<QueryArguments>();
  CLI::App* command = app.add_subcommand(
      "query", "Print the documents that match QUERY as JSON Lines, smallest identifier first");
  command->add_option("NAME", arguments->name, "Collection")->required();
  command
      ->add_option("QUERY", arguments->query,
                   "A JSON query, e.g. '{\"type\": \"Canton\"}' ('-': read the standard input)")
      ->required();
  CLI::Option* ids = command->add_flag("--ids", arguments->ids, "Print identifiers only");
  command->add_flag("--count", arguments->count, "Print the number of matches only")->excludes(ids);
  command->add_option("--limit", arguments->limit, "Print at most N results")
      ->type_name("N")
      ->check(WholeNumber(0, INT64_MAX));
  command->callback([&options, action, arguments] {
    *action = [&options, arguments] { return RunQuery(options, *arguments); };
  });
}

}  // namespace dovek::tool
