#ifndef QZ_SYSTEM_CPX_TUPLE_FORMS_H
#define QZ_SYSTEM_CPX_TUPLE_FORMS_H

// The two text forms of a tuple, beside its binary body. Their operations are
// members of CpxTuple (declared in cpx_tuple.h, defined with this header):
//
//   XML: XmlWrite / XmlRead (qz_xml_object.h) through GetElementName and the
//   four Do hooks. The element, in the CPX namespace with an empty prefix:
//     <Tuple Timestamp="1000" [Type="Negative"]>
//       <Field [Name="Symbol"]>IBM</Field>
//       <Field [Name="Price"] State="NA"/>
//     </Tuple>
//   A null field is an empty Field with State="NA"; a present value is the
//   field type's text. The plain format (default) writes one Field per field in
//   descriptor order without Name; the extended format (writer option
//   kTupleFormatExtendedOption present, whatever its value) writes Name too.
//   The reader tells the format from the first Field: extended elements may
//   list fields in any order or leave some out (those stay null); names match
//   as the descriptor matches them (ASCII case ignored).
//
//   CSV: WriteCsvContent adds the tuple's cells to a CsvWriterContext row that
//   the caller opens and ends. Cells: the timestamp (when the context's
//   timestamp column is on), then one per field: a null field is an empty
//   cell, a present value its text (an empty text an empty quoted cell). A time
//   field whose position the context's type list marks as time is formatted
//   like the timestamp when the context has a timestamp format. The tuple
//   type does not show.
//
// Reading needs a tuple whose values can be set (a writable tuple) and changes
// it; writing only reads the tuple. One thread at a time per tuple. Failures
// are logged at level Error and thrown as qz::ExceptionType; what was read
// before a failure stays in the tuple.

#include <cstdint>
#include <string>

#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/qz_csvio.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// The writer option that selects the extended tuple format ("TupleFormatExtended").
QZ_SYSTEM_EXPORT extern const char* const kTupleFormatExtendedOption;

// The text of a time as a CSV cell: the decimal microsecond count for an empty
// format, else the time in that format in the local time zone; empty when the
// format cannot be applied. Never throws for a format.
QZ_SYSTEM_EXPORT std::string CsvTimeText(int64_t time, const std::string& format);

// Writes the title row of tuples of `descriptor` as one row of the context:
// "Timestamp" when the context's timestamp column is on, then the field names
// in descriptor order. `fileName` labels the writer's row-length warning.
// Throws what the context throws (a context that is not open).
QZ_SYSTEM_EXPORT void WriteCsvTitleRow(CsvWriterContext& context, const CpxTupleDescriptor& descriptor,
                                       const std::string& fileName);

}  // namespace qz

#endif
