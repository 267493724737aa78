// index create|drop|list: the field indexes of a collection.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"

namespace dovek::tool {
namespace {

// Serves both `index create` and `index drop`. The two expected mistakes, an index that exists
// already and one that does not exist, get a plain message; other failures are reported with the
// engine's status. Success prints nothing.
int RunIndexChange(const GlobalOptions& options, const std::string& name, const std::string& field,
                   bool create) {
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, name);
  if (open.result() != kExitSuccess) return kExitFailure;
  const int32_t status = create ? open.collection().IndexCreate(field.c_str())
                                : open.collection().IndexDrop(field.c_str());
  if (status == Dovek::STATUS_CODE_INDEX_ALREADY_EXISTS) {
    return ReportError("the collection '" + name + "' has an index of '" + field + "' already");
  }
  // This status means "no such index" only for a drop. If a create returns it, it falls through to
  // the general report below, which keeps the status visible.
  if (status == Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND && !create) {
    return ReportError("the collection '" + name + "' has no index of '" + field + "'");
  }
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus(std::string("cannot ") + (create ? "create" : "drop") + " the index of '" +
                            field + "' in '" + name + "'",
                        status);
  }
  return kExitSuccess;
}

// Opens the collection with Access::kRead, since listing changes nothing. A collection without
// field indexes gives no output at all and still exits with success.
int RunIndexList(const GlobalOptions& options, const std::string& name) {
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  OpenCollection open(session, name, Access::kRead);
  if (open.result() != kExitSuccess) return kExitFailure;
  std::vector<DovekFieldIndex> indexes;
  const int32_t status = open.collection().IndexList(&indexes);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot list the indexes of '" + name + "'", status);
  }
  PrintFieldIndexes(indexes);
  return kExitSuccess;
}

}  // namespace

// Lies outside the unnamed namespace because the info command prints the same table below its own.
void PrintFieldIndexes(const std::vector<DovekFieldIndex>& indexes) {
  if (indexes.empty()) return;
  std::printf("%-20s %-8s %8s %8s %8s %8s %8s %8s %8s %8s %10s\n", "field", "state", "numbers",
              "strings", "booleans", "nulls", "objects", "arrays", "mixed", "missing",
              "unreadable");
  for (const DovekFieldIndex& index : indexes) {
    // The widths repeat those of the heading: 20 and 8 to the left, eight counts of 8, then one of
    // 10 to the right. They are minimums, so a longer field name is printed whole and shifts the
    // rest of its row. A new column needs a change in both formats.
    std::printf("%-20s %-8s %8" PRId64 " %8" PRId64 " %8" PRId64 " %8" PRId64 " %8" PRId64
                " %8" PRId64 " %8" PRId64 " %8" PRId64 " %10" PRId64 "\n",
                index.field.c_str(), index.current ? "current" : "lagging", index.numbers,
                index.strings, index.booleans, index.nulls, index.objects, index.arrays,
                index.mixed_arrays, index.missing, index.unreadable);
  }
}

void AddIndexCommands(CLI::App& app, const GlobalOptions& options, Action* action) {
  CLI::App* index =
      app.add_subcommand("index", "Create, drop or list the field indexes of a collection");
  index->require_subcommand(1);
  // Both commands take the same arguments, so one loop body registers them; `create` is captured
  // by value and later tells RunIndexChange which was chosen.
  for (const bool create : {true, false}) {
    // The parser writes into these strings after this function has returned. The callback's shared
    // pointers keep them alive until then, and the action's copies until it has run.
    auto name = std::make_shared<std::string>();
    auto field = std::make_shared<std::string>();
    CLI::App* command = index->add_subcommand(
        create ? "create" : "drop",
        create ? "Index a field (a member name or a dotted path) over every document"
               : "Drop the index of a field");
    command->add_option("NAME", *name, "Collection")->required();
    command->add_option("FIELD", *field, "Field")->required();
    // Parsing only stores the action; the work happens when the caller runs it. `options` is
    // captured by reference and must outlive that run.
    command->callback([&options, action, name, field, create] {
      *action = [&options, name, field, create] {
        return RunIndexChange(options, *name, *field, create);
      };
    });
  }
  auto name = std::make_shared<std::string>();
  CLI::App* list = index->add_subcommand("list", "List the field indexes of a collection");
  list->add_option("NAME", *name, "Collection")->required();
  list->callback([&options, action, name] {
    *action = [&options, name] { return RunIndexList(options, *name); };
  });
}

}  // namespace dovek::tool
