// A plug-in module for the loader tests. One source, several modules: the
// build chooses what this one does.
//   QZ_TEST_PLUGIN_NAME       the name its events are recorded under
//   QZ_TEST_PLUGIN_INIT       result of its initialise entry; -1: no such entry,
//                             100: the entry throws
//   QZ_TEST_PLUGIN_SHUTDOWN   0: no shutdown entry, 1: one, 2: one that throws
//   QZ_TEST_PLUGIN_SINGLETON  1: registers a singleton
//   QZ_TEST_PLUGIN_LOADS      a library that its initialise entry loads from
//                             QZ_TEST_PLUGIN_FOLDER through the loader
// Events go to qz_test_plugin_record, which the test program exports.
#include <stdexcept>

#include "qz_system/qz_plugins.h"
#include "qz_system/qz_static_object.h"

extern "C" void qz_test_plugin_record(const char* library, const char* event);

#define QZ_TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

[[maybe_unused]] void Record(const char* event) { qz_test_plugin_record(QZ_TEST_PLUGIN_NAME, event); }

#if QZ_TEST_PLUGIN_SINGLETON
class Probe {
 public:
  Probe() { Record("created"); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { Record("destroyed"); }
};

qz::StaticObject<Probe> g_probe(0);
#endif

}  // namespace

#if QZ_TEST_PLUGIN_INIT != -1
QZ_TEST_PLUGIN_EXPORT int qz_library_initialize() {
  Record("initialize");
#ifdef QZ_TEST_PLUGIN_LOADS
  qz::DllManager::Get().LoadLibraryW(QZ_TEST_PLUGIN_LOADS, QZ_TEST_PLUGIN_FOLDER, false);
#endif
  if (QZ_TEST_PLUGIN_INIT == 100) throw std::runtime_error("initialise entry failed");
  return QZ_TEST_PLUGIN_INIT;
}
#endif

#if QZ_TEST_PLUGIN_SHUTDOWN
QZ_TEST_PLUGIN_EXPORT void qz_library_shutdown() {
  Record("shutdown");
  if (QZ_TEST_PLUGIN_SHUTDOWN == 2) throw std::runtime_error("shutdown entry failed");
}
#endif

// Found through the loader's symbol lookup.
QZ_TEST_PLUGIN_EXPORT int qz_test_plugin_answer() { return 42; }
