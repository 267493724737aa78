// The commands of the tool. Each Add...Command registers its subcommands on the application;
// when one is chosen on the command line its callback stores in `action` the work to run once
// parsing is over, so that every usage error is found before anything is touched.
#ifndef DOVEK_TOOLS_DOVEK_COMMANDS_H_
#define DOVEK_TOOLS_DOVEK_COMMANDS_H_

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

#include "tool_session.h"

namespace dovek::tool {

using Action = std::function<int()>;

void AddCollectionCommands(CLI::App& app, const GlobalOptions& options, Action* action);
void AddDocumentCommands(CLI::App& app, const GlobalOptions& options, Action* action);
void AddImportCommand(CLI::App& app, const GlobalOptions& options, Action* action);
void AddExportCommand(CLI::App& app, const GlobalOptions& options, Action* action);
void AddQueryCommand(CLI::App& app, const GlobalOptions& options, Action* action);
void AddInfoCommand(CLI::App& app, const GlobalOptions& options, Action* action);
void AddRepairCommands(CLI::App& app, const GlobalOptions& options, Action* action);
void AddIndexCommands(CLI::App& app, const GlobalOptions& options, Action* action);

// The table of a collection's field indexes (nothing when it has none).
void PrintFieldIndexes(const std::vector<DovekFieldIndex>& indexes);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_COMMANDS_H_
