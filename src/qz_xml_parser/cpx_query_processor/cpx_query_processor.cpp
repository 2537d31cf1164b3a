// The library's instances of the query-processor templates, the packed form's
// scramble key and the query processor's registration in the module registry.
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

#include <mutex>


namespace qz {

namespace {

// Fixed for this library; a setting, so that a deployment may choose its own.
const char kDefaultScrambleKey[] =
    "HDez:rVd!^N$O$Z0XqJ21F54bw-$,%>^R3@g9'ovkR_mmueuX._9NDu'J%%M,w+KtcV]qBlY=$6~d!!NV)32MZKOb%V}Ka7(6+";
static_assert(sizeof(kDefaultScrambleKey) == 99, "the default key has 98 characters");

std::mutex& KeyMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& Key() {
  static std::string key(kDefaultScrambleKey);
  return key;
}

}  // namespace

const char* GetCpxQueryProcessorDefaultScrambleKey() { return kDefaultScrambleKey; }

std::string GetCpxQueryProcessorScrambleKey() {
  std::lock_guard<std::mutex> lock(KeyMutex());
  return Key();
}

void SetCpxQueryProcessorScrambleKey(const std::string& key) {
  if (key.empty()) {
    QZ_LOG_THROW(nullptr, "The scramble key is empty", Error) {}
  }
  std::lock_guard<std::mutex> lock(KeyMutex());
  Key() = key;
}

template class CpxPrimitiveSlotConnection<CpxQueryProcessorTypes_Basic>;
template class CpxPrimitiveSlot<CpxQueryProcessorTypes_Basic>;
template class CpxPrimitiveInputSlot<CpxQueryProcessorTypes_Basic>;
template class CpxPrimitiveOutputSlot<CpxQueryProcessorTypes_Basic>;
template class CpxPrimitive<CpxQueryProcessorTypes_Basic>;
template class CpxQueryProcessor<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxModuleFactory<::qz::CpxParserTypes_Basic>),
                         ::qz::CpxQueryProcessor<::qz::CpxQueryProcessorTypes_Basic>,
                         ::qz::CpxQueryProcessor<::qz::CpxQueryProcessorTypes_Basic>::GetQueryProcessorXsiType())
