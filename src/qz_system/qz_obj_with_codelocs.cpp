#include "qz_system/qz_obj_with_codelocs.h"

#include "qz_system/qz_logging.h"

namespace qz {

void ObjectWithCodeLocs::AddCodeLocs(const CodeLoc_set& other) {
  m_code_locs.Insert(other.GetCodeLocsSet());
  m_code_locs.SetUseCodeLocsForOrdering(m_code_locs.GetUseCodeLocsForOrdering() &&
                                        other.GetUseCodeLocsForOrdering());
}

void ObjectWithCodeLocs::ExtendCodeLoc(const CodeLoc& location) {
  CodeLoc_set::Set& locations = m_code_locs.GetCodeLocsSet();
  if (locations.empty()) return;
  CodeLoc first = *locations.begin();
  if (!first.IsValid() || !location.IsValid()) return;
  // The range takes no part in the ordering, so the widened copy goes back to
  // the same place.
  locations.erase(locations.begin());
  first.Extend(location);
  locations.insert(first);
}

void ObjectWithCodeLocs::ReadXmlCodeLocs(XmlReaderContext& context) {
  if (context.IsStartElement(CodeLoc_set::GetCodeLocsListName())) m_code_locs.XmlRead(context);
}

void ObjectWithCodeLocs::WriteXmlCodeLocs(XmlWriterContext& context) const {
  if (!m_code_locs.IsEmpty()) {
    m_code_locs.XmlWrite(context);
    return;
  }
  if (context.GetOption("ThrowOnMissingCodeLoc", std::string()) == "true") {
    QZ_LOG_THROW(this, "The code loc is missing", Error) {}
  }
}

}  // namespace qz
