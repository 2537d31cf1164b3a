// Loads the document library into a program that does not link it, the way a
// plug-in is loaded, and prints how many static objects carry the library's
// tag at each level ("<level> <count>" lines, ascending), then shuts down.
//   census_probe <library folder>
#include <cstdio>
#include <map>
#include <string>

#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_plugins.h"
#include "qz_system/qz_static_object.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: census_probe <library folder>\n");
    return 2;
  }
  const std::string tag = "qz_xml_parser_lib";
  qz::StaticObjectManager::Initialize();
  qz::StaticObjectManager::CreateObjects("qz_system_lib");
  qz::LogManager::Get().Initialize();
  qz::DllManager::Initialize();
  try {
    qz::DllManager::Get().LoadLibraryW(tag, argv[1], false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "load failed: %s\n", e.what());
    return 1;
  }
  std::map<int, int> levels;
  for (const auto& [object, objectTag] : *qz::StaticObjectManager::m_objects_list) {
    if (objectTag == tag) ++levels[object->GetInitLevel()];
  }
  for (const auto& [level, count] : levels) std::printf("%d %d\n", level, count);
  std::fflush(stdout);
  qz::StaticObjectManager::DestroyObjects(tag);
  qz::DllManager::Shutdown();
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return 0;
}
