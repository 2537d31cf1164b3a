#ifndef QZ_SYSTEM_QZ_OBJ_WITH_CODELOCS_H
#define QZ_SYSTEM_QZ_OBJ_WITH_CODELOCS_H

// The base that gives an object the places in the ZQL source it was built
// from, and reads and writes them as an optional "CodeLocs" element inside the
// derived class's own element.
//
// Not locked: an object's locations belong to the thread working on the object.

#include "qz_system/qz_codeloc.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

class QZ_SYSTEM_EXPORT ObjectWithCodeLocs {
 public:
  ObjectWithCodeLocs() = default;
  explicit ObjectWithCodeLocs(const CodeLoc& location) : m_code_locs(location, true) {}
  // Copies the flag too.
  explicit ObjectWithCodeLocs(const CodeLoc_set& locations) : m_code_locs(locations) {}
  ObjectWithCodeLocs(const ObjectWithCodeLocs& other) = default;
  ObjectWithCodeLocs& operator=(const ObjectWithCodeLocs& other) = default;
  virtual ~ObjectWithCodeLocs() = default;

  void SetCodeLocs(const CodeLoc_set& locations) { m_code_locs = locations; }
  const CodeLoc_set& GetCodeLocs() const { return m_code_locs; }
  // An equal location already held wins.
  void AddCodeLoc(const CodeLoc& location) { m_code_locs.Insert(location); }
  // Inserts every location; the ordering flag stays true only when both are.
  void AddCodeLocs(const CodeLoc_set& other);
  bool HasCodeLocs() const { return !m_code_locs.IsEmpty(); }
  bool AreCodeLocsValid(bool needLineAndColumn) const { return m_code_locs.AreCodeLocsGood(needLineAndColumn); }
  void SetUseCodeLocsForOrdering(bool value) { m_code_locs.SetUseCodeLocsForOrdering(value); }
  // Const, yet they change the held locations' flags.
  void SetCodeLocsAreQueryInput(bool value) const { m_code_locs.SetIsQueryInput(value); }
  void SetCodeLocsAreQueryOutput(bool value) const { m_code_locs.SetIsQueryOutput(value); }

  // The set's good location (the empty location when there is none) and its
  // fields; references stay valid until the locations change.
  const CodeLoc& GetGoodCodeLoc() const { return m_code_locs.GetGoodCodeLoc(); }
  std::string GetOSPath() const { return GetGoodCodeLoc().GetOSPath(); }
  unsigned int GetLineNumber() const { return GetGoodCodeLoc().GetLineNumber(); }
  unsigned int GetColumnNumber() const { return GetGoodCodeLoc().GetColumnNumber(); }

  // Widens the first location's range by the given one when both are valid;
  // nothing else changes. Does nothing on an object without locations.
  void ExtendCodeLoc(const CodeLoc& location);

 protected:
  // Reads a "CodeLocs" element when the reader stands on one, adding to the
  // held locations; otherwise reads nothing. Throws the reader's errors.
  void ReadXmlCodeLocs(XmlReaderContext& context);
  // Writes the "CodeLocs" element when there are locations. Without any, and
  // with the writer option "ThrowOnMissingCodeLoc" exactly "true", logs "The
  // code loc is missing" at level Error and throws it; otherwise writes nothing.
  void WriteXmlCodeLocs(XmlWriterContext& context) const;

 private:
  mutable CodeLoc_set m_code_locs;
};

}  // namespace qz

#endif
