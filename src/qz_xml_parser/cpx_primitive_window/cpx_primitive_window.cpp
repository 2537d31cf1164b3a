// The window family: this library's instances, the plain index, and the
// registrations of the window primitive and the seven interval kinds.
#include "qz_xml_parser/cpx_primitive_window/cpx_primitive_window.h"

namespace qz {

template class CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>;
template class CpxWindowInterval<CpxWindowPrimitiveTypes_Basic>;
template class CpxWindowInterval_DynamicView<CpxWindowPrimitiveTypes_Basic>;
template class CpxWindowInterval_Sized<CpxWindowPrimitiveTypes_Basic, CpxSlidingByTimeIntervalKind>;
template class CpxWindowInterval_Sized<CpxWindowPrimitiveTypes_Basic, CpxFixedByTimeIntervalKind>;
template class CpxWindowInterval_Sized<CpxWindowPrimitiveTypes_Basic, CpxFixedByRowsIntervalKind>;
template class CpxWindowInterval_SlidingByTimeByRows<CpxWindowPrimitiveTypes_Basic>;
template class CpxWindowInterval_SlidingByRows<CpxWindowPrimitiveTypes_Basic>;
template class CpxWindowInterval_SlidingByField<CpxWindowPrimitiveTypes_Basic>;
template class CpxWindowIndex<CpxWindowPrimitiveTypes_Basic>;
template class CpxWindowIndexQuery<CpxWindowPrimitiveTypes_Basic>;

CpxWindowIndex_Basic::CpxWindowIndex_Basic(const std::string& name, const Alias<Window>& window)
    : Base(name, window) {}

CpxWindowIndex_Basic::CpxWindowIndex_Basic(const std::string& name, const Alias<Window>& window,
                                           const XmlQName& xsiType)
    : Base(name, window, xsiType) {}

CpxWindowIndex_Basic::~CpxWindowIndex_Basic() = default;

Ptr<CpxWindowIndex_Basic> CpxWindowIndex_Basic::CreateFromFactory(const std::string& name, const Alias<Window>& window,
                                                                  const XmlQName& xsiType) {
  CpxWindowIndex_Basic* index = nullptr;
  if (auto* registry = CpxWindowIndexFactory::Get()) index = registry->Create(xsiType, name, window, xsiType);
  if (index == nullptr) index = new CpxWindowIndex_Basic(name, window, xsiType);
  return Ptr<CpxWindowIndex_Basic>(index);
}

}  // namespace qz

#define QZ_WINDOW_INTERVAL_REGISTER(kind) \
  QZ_FACTORY_AUTO_REGISTER((::qz::CpxWindowIntervalFactory), kind, kind::GetIntervalType())

QZ_WINDOW_INTERVAL_REGISTER(::qz::CpxWindowInterval_DynamicView<::qz::CpxWindowPrimitiveTypes_Basic>)
QZ_WINDOW_INTERVAL_REGISTER(::qz::CpxWindowInterval_SlidingByRows<::qz::CpxWindowPrimitiveTypes_Basic>)
QZ_WINDOW_INTERVAL_REGISTER(::qz::CpxWindowInterval_SlidingByTime<::qz::CpxWindowPrimitiveTypes_Basic>)
QZ_WINDOW_INTERVAL_REGISTER(::qz::CpxWindowInterval_FixedByTime<::qz::CpxWindowPrimitiveTypes_Basic>)
QZ_WINDOW_INTERVAL_REGISTER(::qz::CpxWindowInterval_FixedByRows<::qz::CpxWindowPrimitiveTypes_Basic>)
QZ_WINDOW_INTERVAL_REGISTER(::qz::CpxWindowInterval_SlidingByTimeByRows<::qz::CpxWindowPrimitiveTypes_Basic>)
QZ_WINDOW_INTERVAL_REGISTER(::qz::CpxWindowInterval_SlidingByField<::qz::CpxWindowPrimitiveTypes_Basic>)

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Window<::qz::CpxWindowPrimitiveTypes_Basic>,
                         ::qz::CpxPrimitive_Window<::qz::CpxWindowPrimitiveTypes_Basic>::GetWindowType())
