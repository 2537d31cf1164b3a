// The runtime's static objects: the five reference kinds in the reference
// factory (level -499, after the factories at -500) and the unit initialiser
// (level 1, after the preference files are read), which runs
// CpxExpressionContext_Engine::Initialize at start-up and Shutdown at the end.
#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "qz_system/qz_static_object.h"

QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory_Engine), ::qz::CpxInputTupleFieldRef_Engine,
                         ::qz::CpxInputTupleFieldRef_Engine::GetInputTupleFieldRefType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory_Engine), ::qz::CpxOutputTupleFieldRef_Engine,
                         ::qz::CpxOutputTupleFieldRef_Engine::GetOutputTupleFieldRefType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory_Engine), ::qz::CpxConstantTupleFieldRef_Engine,
                         ::qz::CpxConstantTupleFieldRef_Engine::GetConstantTupleFieldRefType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory_Engine), ::qz::CpxTemporaryTupleFieldRef_Engine,
                         ::qz::CpxTemporaryTupleFieldRef_Engine::GetTemporaryTupleFieldRefType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory_Engine), ::qz::CpxVariableTupleFieldRef_Engine,
                         ::qz::CpxVariableTupleFieldRef_Engine::GetVariableTupleFieldRefType())

namespace qz {

class Initializer_CpxExpressionContext_Engine {
 public:
  Initializer_CpxExpressionContext_Engine() { CpxExpressionContext_Engine::Initialize(); }
  ~Initializer_CpxExpressionContext_Engine() { CpxExpressionContext_Engine::Shutdown(); }
  Initializer_CpxExpressionContext_Engine(const Initializer_CpxExpressionContext_Engine&) = delete;
  Initializer_CpxExpressionContext_Engine& operator=(const Initializer_CpxExpressionContext_Engine&) = delete;
};

namespace {
StaticObject<Initializer_CpxExpressionContext_Engine> g_context_engine_initializer(1);
}  // namespace

}  // namespace qz
