#include "qz_xml_parser/doc_tool/doc_kinds.h"

#include <map>

namespace qz_doc_tool {

namespace {

// Made on first use: registrars of other files may run before this file's
// statics are constructed.
std::map<std::string, NewDocument>& Kinds() {
  static std::map<std::string, NewDocument> kinds;
  return kinds;
}

std::map<std::string, ListEndpoints>& Listers() {
  static std::map<std::string, ListEndpoints> listers;
  return listers;
}

}  // namespace

EndpointsRegistrar::EndpointsRegistrar(const char* name, ListEndpoints list) { Listers().emplace(name, list); }

ListEndpoints FindEndpoints(const std::string& name) {
  auto found = Listers().find(name);
  return found == Listers().end() ? nullptr : found->second;
}

KindRegistrar::KindRegistrar(const char* name, NewDocument make) { Kinds().emplace(name, make); }

NewDocument FindKind(const std::string& name) {
  auto found = Kinds().find(name);
  return found == Kinds().end() ? nullptr : found->second;
}

std::vector<std::string> KindNames() {
  std::vector<std::string> names;
  for (const auto& kind : Kinds()) names.push_back(kind.first);
  return names;
}

}  // namespace qz_doc_tool
