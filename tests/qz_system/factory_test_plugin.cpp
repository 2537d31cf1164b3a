// A plug-in library: its registration enters the factory owned by the program
// that loads it, and its exceptions are caught there as qz::ExceptionType.
#include "factory_test_widget.h"
#include "qz_system/qz_logging.h"

namespace {

class PluginWidget : public Widget {
 public:
  std::string Name() const override { return "from plug-in"; }
};

}  // namespace

QZ_FACTORY_AUTO_REGISTER((WidgetFactory), PluginWidget, "plugin")

extern "C" __attribute__((visibility("default"))) void qz_test_plugin_throw() {
  QZ_LOG_THROW(nullptr, "plug-in failure {Where}", Error) { log["Where"] = "inside"; }
}
