#ifndef QZ_TESTS_FACTORY_TEST_WIDGET_H
#define QZ_TESTS_FACTORY_TEST_WIDGET_H

#include <string>

#include "qz_system/qz_factory.h"

// The base that both the test program and the test plug-in register into.
class Widget : public qz::PtrTarget_MT, public qz::QZMemoryObject {
 public:
  virtual ~Widget() = default;
  virtual std::string Name() const = 0;
};

using WidgetFactory = qz::Factory_0<Widget, std::string>;

#endif
