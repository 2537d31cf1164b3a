#include "qz_system/qz_preference_writer.h"

#include <prio.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_app.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"

namespace qz {

namespace {

constexpr unsigned int kIndent = 4;

// The file a name stands for: a symbolic link is followed, so that the link
// stays and the file it points at receives the new content.
std::string ResolveTarget(const std::string& fileName) {
  struct stat info;
  if (lstat(fileName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return fileName;
  char resolved[PATH_MAX];
  if (realpath(fileName.c_str(), resolved) == nullptr) return fileName;
  return resolved;
}

}  // namespace

PreferenceWriter::PreferenceWriter() { QZ_TRACE_FUNCTION(this) {} }

PreferenceWriter::PreferenceWriter(std::ostream& stream) {
  QZ_TRACE_FUNCTION(this) {}
  Open(stream);
}

PreferenceWriter::PreferenceWriter(std::string& text, bool merge) {
  QZ_TRACE_FUNCTION(this) {}
  Open(text, merge);
}

PreferenceWriter::PreferenceWriter(const char* fileName, bool merge) {
  QZ_TRACE_FUNCTION(this) {}
  Open(fileName, merge);
}

PreferenceWriter::PreferenceWriter(std::iostream& stream, bool merge) {
  QZ_TRACE_FUNCTION(this) {}
  Open(stream, merge);
}

PreferenceWriter::~PreferenceWriter() {
  QZ_TRACE_FUNCTION(this) {}
  if (IsOpened()) {
    try {
      Close();
    } catch (...) {
      // Logged where it was thrown. The target keeps its old content.
    }
  }
  DiscardFileTarget();
}

bool PreferenceWriter::IsOpened() const {
  QZ_TRACE_FUNCTION(this) {}
  return m_writer.IsOpened();
}

void PreferenceWriter::StartDocument() {
  if (IsOpened()) Close();
  DiscardFileTarget();
  m_document = new PreferencesElement();
}

void PreferenceWriter::MergeFrom(XmlReaderContext& reader) {
  PreferenceValuesMap values;
  PreferenceManager::Merge(m_document, values, reader);
}

void PreferenceWriter::Open(std::ostream& stream) {
  QZ_TRACE_FUNCTION(this) {}
  StartDocument();
  m_writer.Open(stream, std::string());
  m_writer.SetIndent(kIndent);
}

void PreferenceWriter::Open(std::iostream& stream, bool merge) {
  QZ_TRACE_FUNCTION(this) {}
  StartDocument();
  if (merge) {
    stream.seekp(0);
    stream.seekg(0);
    XmlReaderContext reader(true);
    reader.Open(stream, std::string());
    MergeFrom(reader);
  }
  // Reading ran into the end of the stream; writing starts over at its start.
  stream.clear();
  stream.seekp(0);
  m_writer.Open(stream, std::string());
  m_writer.SetIndent(kIndent);
}

void PreferenceWriter::Open(const char* fileName, bool merge) {
  QZ_TRACE_FUNCTION(this) {}
  StartDocument();
  const std::string name = fileName != nullptr ? fileName : "";
  if (merge && !name.empty() && XmlReaderContext::CanOpen(name)) {
    XmlReaderContext reader(name, true);
    MergeFrom(reader);
  }
  OpenFileTarget(name);
}

void PreferenceWriter::Open(std::string& text, bool merge) {
  QZ_TRACE_FUNCTION(this) {}
  StartDocument();
  if (merge) {
    XmlReaderContext reader(true);
    reader.Open(text.data(), static_cast<unsigned int>(text.size()), std::string());
    MergeFrom(reader);
  }
  text.clear();
  m_writer.Open(text, std::string());
  m_writer.SetIndent(kIndent);
}

void PreferenceWriter::OpenFileTarget(const std::string& fileName) {
  if (fileName.empty()) {
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_OPEN_FILE, Error) {
      log["Filename"] = fileName;
      log["Reason"] = "no file name";
    }
  }
  const std::string target = ResolveTarget(fileName);
  // Writing would replace a file the user may not write: refuse as opening it would.
  if (PR_Access(target.c_str(), PR_ACCESS_EXISTS) == PR_SUCCESS &&
      PR_Access(target.c_str(), PR_ACCESS_WRITE_OK) != PR_SUCCESS) {
    std::string reason = GetNsprErrorText();
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_OPEN_FILE, Error) {
      log["Filename"] = fileName;
      log["Reason"] = reason;
    }
  }
  m_temp_file.OpenTempFile(target, ".tmp");
  m_temp_name = m_temp_file.GetFilename();
  try {
    // The new file takes the old one's permissions.
    struct stat info;
    if (stat(target.c_str(), &info) == 0) chmod(m_temp_name.c_str(), info.st_mode & 07777);
    m_file_text.clear();
    m_file_target = target;
    // The file URI is the file name, so preferences read from this file get
    // no source attributes when written back into it.
    m_writer.Open(m_file_text, fileName);
    m_writer.SetIndent(kIndent);
  } catch (...) {
    DiscardFileTarget();
    throw;
  }
}

void PreferenceWriter::CommitFileTarget() {
  try {
    m_temp_file.Write(static_cast<const void*>(m_file_text.data()), static_cast<int64_t>(m_file_text.size()));
    m_temp_file.Close();  // on disk before it replaces the target
    MvFile(m_temp_name, m_file_target);
  } catch (...) {
    DiscardFileTarget();
    throw;
  }
  m_temp_name.clear();
  m_file_target.clear();
  m_file_text.clear();
}

void PreferenceWriter::DiscardFileTarget() noexcept {
  if (m_temp_name.empty()) return;
  try {
    m_temp_file.Close();
  } catch (...) {
    // Logged by the file; the descriptor is released all the same.
  }
  PR_Delete(m_temp_name.c_str());
  m_temp_name.clear();
  m_file_target.clear();
  m_file_text.clear();
}

void PreferenceWriter::Close() {
  QZ_TRACE_FUNCTION(this) {}
  if (!IsOpened()) return;
  // Checked first, so that a document that cannot be written leaves no part
  // of itself behind in the target.
  m_document->EnsureValid();
  try {
    m_document->XmlWrite(m_writer);
    m_writer.Close();
  } catch (...) {
    // Part of the document may be out: it must never reach the file.
    DiscardFileTarget();
    try {
      m_writer.Close();
    } catch (...) {
      // Logged by the writer context.
    }
    throw;
  }
  if (!m_file_target.empty()) CommitFileTarget();
}

void PreferenceWriter::Write(PtrView<PreferenceElement> element) {
  QZ_TRACE_FUNCTION(this) {}
  m_document->PutPreference(element);
}

void PreferenceWriter::Write(const std::string& key, const PreferenceValues& values) {
  QZ_TRACE_FUNCTION(this) {}
  if (!m_document) {
    QZ_LOG_THROW(this, "preference writer has no document", Error) { log["key"] = key; }
  }
  Ptr<PreferenceElement> element(new PreferenceElement(key, nullptr));
  element->SetValues(values);
  Write(PtrView<PreferenceElement>(element));
}

void PreferenceWriter::Write(const std::string& key, const std::string& value) {
  QZ_TRACE_FUNCTION(this) {}
  Write(key, PreferenceValues{value});
}

void PreferenceWriter::Write(const std::string& key, const char* value) {
  QZ_TRACE_FUNCTION(this) {}
  Write(key, std::string(value != nullptr ? value : ""));
}

}  // namespace qz

// ---- The C functions

namespace {

// A writer needs the static objects (the XML library set-up among them): a
// caller that brought up nothing gets the frame with an empty command line.
void EnsureProcessInitialized() {
  if (!qz::App::IsInitialized() && !qz::StaticObjectManager::IsInitialized()) qz::App::Initialize(qz::CommandLine());
}

template <class Write>
void WriteOnePreference(const char* fileName, const char* key, Write write) {
  EnsureProcessInitialized();
  qz::PreferenceWriter writer(fileName, true);
  write(writer, std::string(key != nullptr ? key : ""));
  writer.Close();  // here rather than in the destructor, so that a failure leaves the call
}

}  // namespace

extern "C" {

void WriteBoolPreference(const char* fileName, const char* key, bool value) {
  WriteOnePreference(fileName, key, [&](qz::PreferenceWriter& w, const std::string& k) { w.Write<bool>(k, value); });
}

void WriteCharPreference(const char* fileName, const char* key, char value) {
  WriteOnePreference(fileName, key, [&](qz::PreferenceWriter& w, const std::string& k) { w.Write<char>(k, value); });
}

void WriteCStrPreference(const char* fileName, const char* key, const char* value) {
  WriteOnePreference(fileName, key, [&](qz::PreferenceWriter& w, const std::string& k) { w.Write(k, value); });
}

void WriteDoublePreference(const char* fileName, const char* key, double value) {
  WriteOnePreference(fileName, key, [&](qz::PreferenceWriter& w, const std::string& k) { w.Write<double>(k, value); });
}

void WriteFloatPreference(const char* fileName, const char* key, float value) {
  WriteOnePreference(fileName, key, [&](qz::PreferenceWriter& w, const std::string& k) { w.Write<float>(k, value); });
}

void WriteIntPreference(const char* fileName, const char* key, int value) {
  WriteOnePreference(fileName, key, [&](qz::PreferenceWriter& w, const std::string& k) { w.Write<int>(k, value); });
}

void WriteLongPreference(const char* fileName, const char* key, long value) {
  WriteOnePreference(fileName, key, [&](qz::PreferenceWriter& w, const std::string& k) { w.Write<long>(k, value); });
}

void WriteUnsignedPreference(const char* fileName, const char* key, unsigned int value) {
  WriteOnePreference(fileName, key,
                     [&](qz::PreferenceWriter& w, const std::string& k) { w.Write<unsigned int>(k, value); });
}

void WriteStrListPreference(const char* fileName, const char* key, char** values, unsigned int count) {
  qz::PreferenceValues list;
  if (values != nullptr) {
    for (unsigned int i = 0; i < count; ++i) list.emplace_back(values[i] != nullptr ? values[i] : "");
  }
  WriteOnePreference(fileName, key, [&](qz::PreferenceWriter& w, const std::string& k) { w.Write(k, list); });
}

}  // extern "C"
