#ifndef QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_SLOT_LIST_COMPARE_H
#define QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_SLOT_LIST_COMPARE_H

// Comparisons of the tuple descriptors of a primitive's slots with another
// slot list or with a list of descriptors (an expression context's input or
// output tuples). Mismatches are logged (at Debug, or Info for the check),
// never thrown; a slot without descriptor throws "slot tuple descriptor is not
// set" (GetTupleDescriptor). A slot without primitive logs "parent object is
// not set" instead of the mismatch. No lock.

#include <string>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_ptr.h"

namespace qz {

namespace cpx_slot_compare_detail {
template <class Slot>
std::string PrimitiveName(const Slot& slot) {
  return slot.GetParent()->GetName();
}
}  // namespace cpx_slot_compare_detail

// -1 when the slot list is longer, 1 when shorter; otherwise the first
// nonzero Compare of a slot's descriptor with the list's at the same position;
// 0 when all match (or both are empty).
template <class SlotsList, class DescriptorsList>
int CompareSlotListTupleDescriptors(const SlotsList& slots, const DescriptorsList& descriptors) {
  if (slots.GetSize() != descriptors.GetSize()) {
    QZ_LOG(nullptr, "slots and tuple descriptors lists have different sizes", Debug) {}
    return slots.GetSize() > descriptors.GetSize() ? -1 : 1;
  }
  for (unsigned int i = 0; i < slots.GetSize(); ++i) {
    const auto& slot = slots.GetObjectByPos(i);
    const auto& descriptor = descriptors.GetObjectByPos(i);
    auto own = slot->GetTupleDescriptor();
    const int result = own->Compare(PtrView<const CpxTupleDescriptor>(descriptor.Get()));
    if (result != 0) {
      QZ_LOG(nullptr, "slot tuple descriptor does not match the tuple descriptor from list", Debug) {
        log["pos"] = std::to_string(i);
        log["primitive_name"] = cpx_slot_compare_detail::PrimitiveName(*slot);
        log["slot_name"] = slot->GetName();
        log["slot_td_name"] = own->GetName();
        log["td_name"] = descriptor->GetName();
      }
      return result;
    }
  }
  return 0;
}

// The same between two slot lists: -1 when the first is longer, 1 when the
// second is.
template <class FirstList, class SecondList>
int CompareSlotListsTupleDescriptors(const FirstList& first, const SecondList& second) {
  if (first.GetSize() != second.GetSize()) {
    QZ_LOG(nullptr, "slot lists have different sizes", Debug) {}
    return first.GetSize() > second.GetSize() ? -1 : 1;
  }
  for (unsigned int i = 0; i < first.GetSize(); ++i) {
    const auto& left = first.GetObjectByPos(i);
    const auto& right = second.GetObjectByPos(i);
    auto leftDescriptor = left->GetTupleDescriptor();
    auto rightDescriptor = right->GetTupleDescriptor();
    const int result = leftDescriptor->Compare(PtrView<const CpxTupleDescriptor>(rightDescriptor.Get()));
    if (result != 0) {
      QZ_LOG(nullptr, "slot tuple descriptors do not match", Debug) {
        log["pos"] = std::to_string(i);
        log["left_primitive_name"] = cpx_slot_compare_detail::PrimitiveName(*left);
        log["left_slot_name"] = left->GetName();
        log["left_td_name"] = leftDescriptor->GetName();
        log["right_primitive_name"] = cpx_slot_compare_detail::PrimitiveName(*right);
        log["right_slot_name"] = right->GetName();
        log["right_td_name"] = rightDescriptor->GetName();
      }
      return result;
    }
  }
  return 0;
}

// True when every slot's descriptor compares equal to the given one (or the
// list is empty); logs the first that differs at Info.
template <class SlotsList, class Descriptor>
bool CheckSlotListTupleDescriptors(const SlotsList& slots, PtrView<const Descriptor> descriptor) {
  for (unsigned int i = 0; i < slots.GetSize(); ++i) {
    const auto& slot = slots.GetObjectByPos(i);
    auto own = slot->GetTupleDescriptor();
    if (own->Compare(PtrView<const CpxTupleDescriptor>(descriptor.Get())) != 0) {
      QZ_LOG(nullptr, "slot tuple descriptor does not match the tuple descriptor from list", Info) {
        log["primitive_name"] = cpx_slot_compare_detail::PrimitiveName(*slot);
        log["slot_name"] = slot->GetName();
        log["slot_td_name"] = own->GetName();
      }
      return false;
    }
  }
  return true;
}

}  // namespace qz

#endif
