// dovek: a command-line tool over the JSON document collections of a directory.
#include <CLI/CLI.hpp>
#include <string>

#include "commands.h"
#include "tool_session.h"

namespace {

constexpr const char* kFooter =
    "\nA collection NAME is the engine file NAME.dvk in the directory (--dir, the current\n"
    "directory by default); NAME may be given with its .dvk. 'list' shows the .dvk files that open "
    "as collections; its field indexes\n"
    "live in NAME.dvk.index beside it. The tool touches no other file.\n"
    "\nExit status: 0 on success, 1 when an operation failed (the reason and the engine's\n"
    "status text are on the standard error), 2 when the command line is wrong.\n"
    "Run 'dovek COMMAND --help' for the options of a command.";

// The tool's own version, then the version of each component the engine reports: the library
// the tool is linked to and the engine inside it, as found at run time.
std::string VersionText() {
  std::string text = std::string("dovek ") + DOVEK_TOOL_VERSION + "\n";
  DovekClient client;
  DovekVersion version;
  const Dovek::StatusCode status = client.GetVersion(&version, nullptr);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return text + "engine versions unavailable: " + Dovek::StatusCodeToString(status) +
           " (status " + std::to_string(status) + ")";
  }
  auto line = [](Dovek::VersionType type, int32_t number, int32_t revision) {
    return std::string(Dovek::VersionTypeToString(type)) + " " + std::to_string(number) + "." +
           std::to_string(revision);
  };
  text += line(version.GetClientVersionType(), version.GetClientVersionNumber(),
               version.GetClientRevisionNumber()) +
          "\n";
  text += line(version.GetLocalVersionType(), version.GetLocalVersionNumber(),
               version.GetLocalRevisionNumber());
  if (version.GetRemoteVersionType() != Dovek::VERSION_TYPE_NONE) {
    text += "\n" + line(version.GetRemoteVersionType(), version.GetRemoteVersionNumber(),
                        version.GetRemoteRevisionNumber());
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dovek::tool;
  CLI::App app{"Create, fill, query and inspect JSON document collections.", "dovek"};
  app.footer(kFooter);
  app.require_subcommand(1);
  app.set_version_flag("--version", VersionText,
                       "Print the versions of the tool, library and engine");
  // Options of the tool itself may also follow the command: dovek list --dir data
  app.fallthrough();

  GlobalOptions options;
  app.add_option("--dir", options.directory,
                 "Directory that holds the collections (default: $DOVEK_DIR, else the current "
                 "directory)")
      ->type_name("DIR")
      ->envname("DOVEK_DIR");
  // A usage error is one line; the help is one option away.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("dovek: ") + error.what() + " (see --help)\n";
  });

  Action action;
  AddCollectionCommands(app, options, &action);
  AddDocumentCommands(app, options, &action);
  AddImportCommand(app, options, &action);
  AddExportCommand(app, options, &action);
  AddQueryCommand(app, options, &action);
  AddInfoCommand(app, options, &action);
  AddRepairCommands(app, options, &action);
  AddIndexCommands(app, options, &action);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int code = app.exit(error);
    return code == static_cast<int>(CLI::ExitCodes::Success) ? kExitSuccess : kExitUsage;
  }
  return action ? action() : kExitUsage;
}
