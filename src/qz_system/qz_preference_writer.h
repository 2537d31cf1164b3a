#ifndef QZ_SYSTEM_QZ_PREFERENCE_WRITER_H
#define QZ_SYSTEM_QZ_PREFERENCE_WRITER_H

// Writes preference documents to a file, a string or a stream. A writer
// collects preferences in a document of its own, one per full key (keys that
// differ only in case are one preference), and writes the document when it
// is closed. With `merge` it first reads what the target holds, so writing
// one preference keeps the others:
//
//   PreferenceWriter writer("prefs.xml", true);
//   writer.Write("Velmor/Studio/Default/Servers", servers);
//   writer.Close();  // or let the destructor close it
//
// A file is never left half-written: the document goes to a temporary file
// in the target's folder, which replaces the target only once it is complete
// and on disk. Until then (and after any failure) the target is untouched.
// A string target receives the new document alone; a read-write stream is
// rewritten from its start without being truncated.
//
// Failures are logged at level Error and thrown as qz::ExceptionType; the
// destructor never throws (it only logs what closing fails with, and then
// drops the temporary file). A writer is used by one thread and does not touch
// the preference store.

#include <iostream>
#include <locale>
#include <sstream>
#include <string>

#include "qz_system/qz_io.h"
#include "qz_system/qz_preference_document.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

class QZ_SYSTEM_EXPORT PreferenceWriter : public SingleThreadObject {
 public:
  PreferenceWriter();
  // The default writer followed by the Open of the same arguments.
  explicit PreferenceWriter(std::ostream& stream);
  PreferenceWriter(std::string& text, bool merge);
  PreferenceWriter(const char* fileName, bool merge);
  PreferenceWriter(std::iostream& stream, bool merge);
  PreferenceWriter(const PreferenceWriter&) = delete;
  PreferenceWriter& operator=(const PreferenceWriter&) = delete;
  virtual ~PreferenceWriter();

  virtual bool IsOpened() const;

  // Each Open first closes (and so writes) a writer that is open, then starts
  // a new, empty document. With `merge` the target's present content is read
  // into it first: a target that is not a preference document (an empty text
  // or stream, an empty or malformed file) throws, leaving the writer closed.
  // A missing or unreadable file is simply not read.
  virtual void Open(std::ostream& stream);
  // The stream is read from its start; writing starts at its start again.
  virtual void Open(std::iostream& stream, bool merge);
  // Throws QZ_GENERIC_CANT_OPEN_FILE when the file cannot be written (no
  // name, a read-only file, no temporary file in its folder).
  virtual void Open(const char* fileName, bool merge);
  // The text is emptied and receives the new document.
  virtual void Open(std::string& text, bool merge);
  // Writes the document and closes the target; nothing when not open. An
  // element that cannot be written (an illegal xml:space) throws before
  // anything is written, and the writer stays open. A failure while writing
  // closes the writer; a file target then keeps its old content.
  virtual void Close();

  // Puts a preference with that key (leading "/" dropped) and those values,
  // in the place of one with the same key regardless of case. Throws
  // "preference writer has no document" before the first Open.
  virtual void Write(const std::string& key, const char* value);
  virtual void Write(const std::string& key, const PreferenceValues& values);
  virtual void Write(const std::string& key, const std::string& value);
  // The value as a standard stream writes it, in the classic locale: a char
  // as itself, integers in decimal, double and float with six significant
  // digits ("0.5", "1e+10"); bool as "true" or "false".
  template <class T>
  void Write(const std::string& key, const T& value);

 protected:
  virtual void Write(PtrView<PreferenceElement> element);

 private:
  // Steps common to every Open: close an open writer, start a new document.
  void StartDocument();
  void MergeFrom(XmlReaderContext& reader);
  void OpenFileTarget(const std::string& fileName);
  // Writes the text into the temporary file and moves it over the target.
  void CommitFileTarget();
  // Closes and deletes the temporary file; never throws.
  void DiscardFileTarget() noexcept;

  XmlWriterContext m_writer;
  Ptr<PreferencesElement> m_document;
  // A file target: the writer context fills m_file_text (its file URI is the
  // file name), Close commits it through m_temp_file to m_file_target.
  std::string m_file_text;
  std::string m_file_target;
  FD m_temp_file;
  std::string m_temp_name;  // empty: no temporary file
};

template <class T>
void PreferenceWriter::Write(const std::string& key, const T& value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  Write(key, text.str());
}

template <>
inline void PreferenceWriter::Write<bool>(const std::string& key, const bool& value) {
  Write(key, value ? "true" : "false");
}

}  // namespace qz

// One preference into a file in one call: the file's other preferences are
// kept. Until the application frame exists, a call first initialises the
// process's static objects (XML library set-up, preference store) when that
// has not been done. Every failure leaves as qz::ExceptionType.
extern "C" {
QZ_SYSTEM_EXPORT void WriteBoolPreference(const char* fileName, const char* key, bool value);
QZ_SYSTEM_EXPORT void WriteCharPreference(const char* fileName, const char* key, char value);
QZ_SYSTEM_EXPORT void WriteCStrPreference(const char* fileName, const char* key, const char* value);
QZ_SYSTEM_EXPORT void WriteDoublePreference(const char* fileName, const char* key, double value);
QZ_SYSTEM_EXPORT void WriteFloatPreference(const char* fileName, const char* key, float value);
QZ_SYSTEM_EXPORT void WriteIntPreference(const char* fileName, const char* key, int value);
QZ_SYSTEM_EXPORT void WriteLongPreference(const char* fileName, const char* key, long value);
QZ_SYSTEM_EXPORT void WriteUnsignedPreference(const char* fileName, const char* key, unsigned int value);
// A null array writes the key with no values (count not looked at); a null
// entry is an empty value.
QZ_SYSTEM_EXPORT void WriteStrListPreference(const char* fileName, const char* key, char** values, unsigned int count);
}

#endif
