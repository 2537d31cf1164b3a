// ZqlUpgrade: the walk over a tree of module files.
#include <deque>
#include <filesystem>
#include <set>
#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/cpl/cpl_parser_basic.h"

namespace qz {

namespace {

using Module = CplDefineModule<CplParserTypes_Basic>;

// The name as a local path; a URI of another scheme than "file" throws
// QZ_GENERIC_CANT_OPEN_FILE, so that nothing opens it (the XML reader would
// fetch an "http://" name).
std::string LocalPath(const std::string& name) {
  const UriParser uri(name);
  if (!uri.HasScheme()) return name;
  if (uri.GetScheme() == "file") return uri.ToString(UriParser::Format_Local);
  const std::string reason = "a module file must be local; the URI scheme '" + uri.GetScheme() + "' is not read";
  QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_OPEN_FILE, Error) {
    log["Filename"] = name;
    log["Reason"] = reason;
  }
  QZ_UNREACHABLE();
}

// The key under which a file counts as read: its path with links and "."
// and ".." resolved as far as it exists.
std::string CanonicalPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

// Writes the text to a new file beside `path` and renames it over `path`,
// keeping the permissions of the file it replaces. On failure the new file is
// removed and `path` is untouched.
void ReplaceFile(const std::string& path, const std::string& text) {
  FD temp;
  temp.OpenTempFile(path + ".upgrade", ".tmp");
  const std::string tempName = temp.GetFilename();
  try {
    temp.Write(static_cast<const void*>(text.data()), static_cast<int64_t>(text.size()));
    std::error_code error;
    const std::filesystem::perms permissions = std::filesystem::status(path, error).permissions();
    if (!error) std::filesystem::permissions(tempName, permissions, error);
    temp.Close();
    MvFile(tempName, path);
  } catch (...) {
    // Removed while still open when the close failed: the descriptor goes with
    // `temp`.
    std::error_code ignored;
    std::filesystem::remove(tempName, ignored);
    throw;
  }
}

}  // namespace

void ZqlUpgrade(const std::string& fileName) {
  QZ_TRACE_FUNCTION(nullptr) { log["Filename"] = fileName; }
  std::deque<std::string> queue{fileName};
  std::set<std::string> seen;
  for (; !queue.empty(); queue.pop_front()) {
    const std::string name = queue.front();
    const std::string path = LocalPath(name);
    const std::string canonical = CanonicalPath(path);
    if (!seen.insert(canonical).second) continue;

    Ptr<Module> module(new Module());
    module->XmlReadFromFile(path);
    const std::string folder = GetParentFolderPath(path);
    const auto& loads = module->GetLoadModulesList();
    for (unsigned int i = 0; i < loads.GetSize(); ++i) {
      queue.push_back(GetAbsoluteFilename(folder, loads.GetObjectByPos(i)->GetExternalName()));
    }
    // A file at another version is followed, not rewritten: writing would
    // only drop its comments.
    if (module->GetCplVersionNumber() != 1) continue;
    module->Upgrade();
    ReplaceFile(canonical, module->XmlWriteToBuffer(true, canonical));
  }
}

}  // namespace qz
