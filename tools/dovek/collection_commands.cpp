// create, drop, rename and list: collections as files of the tool's directory.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"

namespace dovek::tool {
namespace {

// The name is judged before the session starts, so a bad one is reported without opening anything.
// A name already taken is left to CollectionCreate, whose failing status is reported.
int RunCreate(const GlobalOptions& options, const std::string& name) {
  std::string why;
  if (!IsValidCollectionName(name, &why)) return ReportError(why);
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  // Collections are created without overwriting, so an existing file keeps its documents.
  int32_t status = session.client().CollectionCreate(CollectionFileName(name).c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot create the collection '" + name + "'", status);
  }
  return kExitSuccess;
}

// CheckCollection needs a started session and has to pass before the delete, because nothing later
// in this function asks again or keeps a copy.
int RunDrop(const GlobalOptions& options, const std::string& name) {
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  if (CheckCollection(session, name) != kExitSuccess) return kExitFailure;
  int32_t status = session.client().CollectionDelete(CollectionFileName(name).c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot drop the collection '" + name + "'", status);
  }
  return kExitSuccess;
}

// Only the new name is held to IsValidCollectionName, before a session exists; the old one must
// pass CheckCollection, which needs the session. Whether the new name is already taken is not
// looked up here: the status of CollectionRename decides.
int RunRename(const GlobalOptions& options, const std::string& old_name,
              const std::string& new_name) {
  std::string why;
  if (!IsValidCollectionName(new_name, &why)) return ReportError(why);
  Session session;
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  if (CheckCollection(session, old_name) != kExitSuccess) return kExitFailure;
  int32_t status = session.client().CollectionRename(CollectionFileName(old_name).c_str(),
                                                     CollectionFileName(new_name).c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot rename '" + old_name + "' to '" + new_name + "'", status);
  }
  return kExitSuccess;
}

// One entry of the listing. An entry that was never counted keeps these defaults, so `documents`
// means something only when a count was asked for and count_status is a success; RunList tests
// long_form before it looks at either.
struct Listed {
  std::string name;
  int64_t documents = 0;
  int32_t count_status = Dovek::STATUS_CODE_SUCCESS;  // of the count, when it was asked for
};

// The collection behind `file_name`, or false (with a note on the standard error) when the
// file is not one. Its documents are counted only `with_count`: a count reads the whole file.
bool ReadListed(Session& session, const std::string& file_name, bool with_count, Listed* listed) {
  OpenFile file(session, file_name, /*read_only=*/true);
  int32_t status = file.status();
  // The layout is read only from a file that opened. HasCollectionLayout can change `status`,
  // which tells the two notes below apart: false with the success left in place means another
  // layout, false with any other status means the file could not be opened or read.
  if (status == Dovek::STATUS_CODE_SUCCESS && HasCollectionLayout(file.file(), &status)) {
    // A failed count still returns true: its status travels in `listed`, so the collection keeps
    // its row in the listing instead of being skipped.
    if (with_count) listed->count_status = CountDocuments(file.file(), &listed->documents);
    return true;
  }
  if (status == Dovek::STATUS_CODE_SUCCESS) {
    std::fprintf(stderr, "dovek: skipping %s: an engine file but not a collection\n",
                 file_name.c_str());
  } else {
    std::fprintf(stderr, "dovek: skipping %s: %s (status %d)\n", file_name.c_str(),
                 Dovek::StatusCodeToString(static_cast<Dovek::StatusCode>(status)), status);
  }
  return false;
}

// The engine's listing of a server's directory: the names that end in the collection suffix.
int ListServerDirectory(Session& session, std::vector<std::string>* file_names) {
  std::vector<std::string> names;
  const Dovek::StatusCode status = session.client().FileList(".", &names);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    return ReportStatus("cannot read the directory '" + session.directory() + "'", status);
  }
  const std::string suffix = kCollectionSuffix;
  for (std::string& name : names) {
    // The strict comparison of sizes keeps the subtraction from wrapping and drops a name that is
    // nothing but the suffix. With the suffix ".dvk", "orders.dvk" has 10 characters and is
    // compared from position 6, while ".dvk" fails at 4 > 4.
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      file_names->push_back(std::move(name));
    }
  }
  return kExitSuccess;
}

int RunList(const GlobalOptions& options, bool long_form) {
  Session session;
  const bool on_server = IsServerDirectory(options.directory);
  if (session.Start(options) != kExitSuccess) return kExitFailure;
  std::vector<std::string> file_names;
  if (on_server && ListServerDirectory(session, &file_names) != kExitSuccess) return kExitFailure;
  std::error_code error;
  std::filesystem::directory_iterator entries;
  if (!on_server) entries = std::filesystem::directory_iterator(session.directory(), error);
  // For a server `entries` stays default-constructed, which equals the end iterator, so the loop
  // does nothing and `error` stays clear. For a local directory a failed open or increment sets
  // `error`, which ends the loop and is reported before any name is printed.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::path& path = entries->path();
    // An entry whose type cannot be read counts as no regular file and is passed over, without
    // ending the walk as `error` would.
    std::error_code ignored;
    if (path.extension() == kCollectionSuffix && entries->is_regular_file(ignored)) {
      file_names.push_back(path.filename().string());
    }
  }
  if (error) {
    return ReportError("cannot read the directory '" + session.directory() +
                       "': " + error.message());
  }
  // Directory order is unspecified, so the names are sorted, suffix included: "a-b.dvk" comes
  // before "a.dvk" because '-' is 45 and '.' is 46.
  std::sort(file_names.begin(), file_names.end());
  for (const std::string& file_name : file_names) {
    Listed listed;
    listed.name = file_name.substr(0, file_name.size() - std::string(kCollectionSuffix).size());
    if (!ReadListed(session, file_name, long_form, &listed)) continue;
    if (long_form && listed.count_status != Dovek::STATUS_CODE_SUCCESS) {
      // A damaged file has no number of documents to show: 0 would say it is empty.
      std::printf("%-24s cannot be counted: %s (status %d)\n", listed.name.c_str(),
                  Dovek::StatusCodeToString(static_cast<Dovek::StatusCode>(listed.count_status)),
                  listed.count_status);
    } else if (long_form) {
      std::printf("%-24s %12lld documents\n", listed.name.c_str(),
                  static_cast<long long>(listed.documents));
    } else {
      std::printf("%s\n", listed.name.c_str());
    }
  }
  return kExitSuccess;
}

}  // namespace

// The options bind to the shared values by reference, and the action reads them after this
// function has returned. The callbacks therefore capture the shared pointers by value, which keeps
// the values alive, while `options` is captured by reference and has to outlive the action.
void AddCollectionCommands(CLI::App& app, const GlobalOptions& options, Action* action) {
  auto name = std::make_shared<std::string>();
  CLI::App* create = app.add_subcommand("create", "Create an empty collection NAME");
  create->add_option("NAME", *name, "Name of the new collection")->required();
  create->callback([&options, action, name] {
    *action = [&options, name] { return RunCreate(options, *name); };
  });

  CLI::App* drop = app.add_subcommand("drop", "Delete the collection NAME and its documents");
  drop->add_option("NAME", *name, "Name of the collection")->required();
  drop->callback(
      [&options, action, name] { *action = [&options, name] { return RunDrop(options, *name); }; });

  // OLD already uses `name`, and RunRename needs both values at once, so NEW gets storage of its
  // own.
  auto new_name = std::make_shared<std::string>();
  CLI::App* rename = app.add_subcommand("rename", "Rename the collection OLD to NEW");
  rename->add_option("OLD", *name, "Current name")->required();
  rename->add_option("NEW", *new_name, "New name (must not exist yet)")->required();
  rename->callback([&options, action, name, new_name] {
    *action = [&options, name, new_name] { return RunRename(options, *name, *new_name); };
  });

  auto long_form = std::make_shared<bool>(false);
  CLI::App* list = app.add_subcommand(
      "list", "List the collections of the directory: the NAME.dvk files that open as one");
  list->add_flag("-l,--long", *long_form, "Show the number of documents of each");
  list->callback([&options, action, long_form] {
    *action = [&options, long_form] { return RunList(options, *long_form); };
  });
}

}  // namespace dovek::tool
