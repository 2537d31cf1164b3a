#ifndef QZ_TESTS_QZ_MUX_STORAGE_MANAGER_TEST_UTIL_H
#define QZ_TESTS_QZ_MUX_STORAGE_MANAGER_TEST_UTIL_H

// Helpers of the storage manager, batch and token tests: a journal of what
// the in-memory stores are asked (with a gate that holds a worker inside one
// operation), listeners and read targets that note what they are told, a
// running manager over a fresh folder, and standard error kept in a file.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/qz_storage_backends.h"
#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "qz_mux/qz_queue_mgr.h"
#include "qz_mux/qz_storage.h"
#include "qz_system/qz_threads.h"

namespace qz_storage_test {

// Long enough for a loaded machine; only ends a wait that would hang.
constexpr auto kPatience = std::chrono::seconds(60);

// A record's blocks as text joined by "|": a text block without its zero
// byte, a 4-byte block as a signed number, an 8-byte one as an unsigned
// number, anything else in hex; "~" for a null block.
inline std::string BlocksText(const qz::WritableBlocksBuffer& record) {
  std::string out;
  const unsigned int count = qz::WritableBlocksBuffer::GetBlocksNumber(record.GetData(), record.GetSize());
  for (unsigned int n = 0; n < count; ++n) {
    if (n != 0) out += "|";
    const unsigned int size = record.GetRawValueSize(n);
    const unsigned char* body = record.GetRawValue(n);
    bool text = size != 0 && body[size - 1] == 0;
    for (unsigned int i = 0; text && i + 1 < size; ++i) text = body[i] >= 0x20 && body[i] < 0x7f;
    if (size == 0) {
      out += "~";
    } else if (text) {
      out.append(reinterpret_cast<const char*>(body), size - 1);
    } else if (size == 4) {
      out += std::to_string(record.GetTypedValue<int32_t>(n));
    } else if (size == 8) {
      out += std::to_string(record.GetTypedValue<unsigned long long>(n));
    } else {
      char digits[4];
      for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", body[i]);
        out += digits;
      }
    }
  }
  return out;
}

// What the in-memory stores were asked while it lives, one line per
// operation: "open", "begin", "put <key>", "del <key>", "delall <key>",
// "commit", "get <key>", "close" (keys as BlocksText), with the thread that
// asked; tests add lines of their own. One journal at a time.
class Journal {
 public:
  Journal() {
    qz_test::SetMemoryStorageObserver([this](const std::string& operation, const std::string& key) {
      std::string line = operation;
      if (!key.empty()) {
        line += " " + BlocksText(qz::WritableBlocksBuffer(reinterpret_cast<const unsigned char*>(key.data()),
                                                          static_cast<unsigned int>(key.size())));
      }
      Pass(line);
    });
  }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal() {
    OpenGate();
    qz_test::SetMemoryStorageObserver(nullptr);
  }

  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(line, qz::Thread::GetCurrentThreadID());
    m_changed.notify_all();
  }
  // Adds the line; when it is the gate's, waits there until OpenGate.
  void Pass(const std::string& line) {
    Add(line);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_gate.empty() && line == m_gate) {
      m_held = true;
      m_changed.notify_all();
      m_changed.wait_for(lock, kPatience, [this] { return m_gate.empty(); });
    }
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    for (const auto& entry : m_lines) lines.push_back(entry.first);
    return lines;
  }
  // The lines that begin with the prefix.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : Lines()) {
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
  }
  size_t Count(const std::string& line) const {
    size_t count = 0;
    for (const std::string& each : Lines()) count += each == line ? 1 : 0;
    return count;
  }
  // The thread that wrote the first line equal to `line`, or null.
  PRThread* ThreadOf(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_lines) {
      if (entry.first == line) return entry.second;
    }
    return nullptr;
  }
  // Waits until `count` lines equal `line`; false when that never happens.
  bool WaitFor(const std::string& line, size_t count = 1) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] {
      size_t found = 0;
      for (const auto& entry : m_lines) found += entry.first == line ? 1 : 0;
      return found >= count;
    });
  }

  // The next store operation (or Pass) whose line equals `line` waits until
  // OpenGate.
  void CloseGate(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gate = line;
    m_held = false;
  }
  // Waits until a worker waits at the gate.
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [this] { return m_held; });
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gate.clear();
    m_changed.notify_all();
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<std::string, PRThread*>> m_lines;
  std::string m_gate;
  bool m_held = false;
};

// Notes "told <name>" in the journal, then runs its action, on each commit.
class NotedListener : public qz::CpxPersistentStorageCommitListener {
 public:
  NotedListener(Journal& journal, std::string name, std::function<void()> action = nullptr)
      : m_journal(journal), m_name(std::move(name)), m_action(std::move(action)) {}
  void OnCommit() override {
    m_journal.Add("told " + m_name);
    if (m_action) m_action();
  }

 private:
  Journal& m_journal;
  std::string m_name;
  std::function<void()> m_action;
};

inline qz::Ptr<qz::CpxPersistentStorageCommitListener> Listener(Journal& journal, const std::string& name,
                                                                 std::function<void()> action = nullptr) {
  return qz::Ptr<qz::CpxPersistentStorageCommitListener>(new NotedListener(journal, name, std::move(action)));
}

// The target of a restore read: notes each record as "<key> = <value>"
// (BlocksText) and runs its action on each.
class ReadTarget : public qz::PtrTarget_MT {
 public:
  bool RestoreFromPersistentStorage(qz::Ptr<qz::CpxPersistentStorageMessage_Put> record) {
    records.push_back(BlocksText(record->GetKey()) + " = " + BlocksText(record->GetValue()));
    if (action) action();
    return true;
  }
  std::vector<std::string> records;
  std::function<void()> action;
};

// Every record under the key name, read through the manager.
inline std::vector<std::string> ReadAll(qz::CpxPersistentStorageManager& manager, const char* name,
                                        std::function<void()> action = nullptr) {
  qz::Ptr<ReadTarget> target(new ReadTarget());
  target->action = std::move(action);
  qz::MessageProcessor_PersistentStorage_Restore<ReadTarget> processor(target.Get());
  manager.GetMessages(&processor, qz::CpxPersistentStorageKey(name, 0));
  return target->records;
}

// A Put of key (name, number) and value (text).
inline qz::Ptr<qz::CpxPersistentStorageMessage_Put> PutOf(const char* name, int number, const char* value) {
  qz::Ptr<qz::CpxPersistentStorageMessage_Put> put(
      new qz::CpxPersistentStorageMessage_Put(qz::CpxPersistentStorageKey(name, 8), 0, 0));
  put->GetKey().AppendTypedValue<int32_t>(number);
  put->GetValue().AppendTypedValue(value);
  return put;
}

inline qz::MessageList ListOf(std::initializer_list<qz::Ptr<qz::Message>> messages) {
  qz::MessageList list;
  for (const qz::Ptr<qz::Message>& message : messages) list.push_back(message);
  return list;
}

// A manager on the "BASIC" queue manager over an in-memory store in a fresh
// folder.
class StoreFixture {
 public:
  StoreFixture() : queues(qz::QueueManager::Get("BASIC")), manager(new qz::CpxPersistentStorageManager(queues)) {}
  ~StoreFixture() {
    if (manager) manager->Shutdown(true);
  }
  void Start(const std::string& name = "store", const std::string& type = "MEMORY") {
    manager->Initialize(type, folder.Path(), name, "", qz::CpxPersistentStorage::InitializeAction_Open);
  }

  qz_test::TempFolder folder;
  qz::Ptr<qz::QueueManager> queues;
  qz::Ptr<qz::CpxPersistentStorageManager> manager;
};

// The text (with its placeholders) of what the call throws, or "no failure".
inline std::string FailureText(const std::function<void()>& call) {
  try {
    call();
  } catch (const qz::ExceptionType& e) {
    return e.GetMessageList()->empty() ? "<no message>" : qz_test::TextOf(e.GetMessageList()->front());
  }
  return "no failure";
}

// Waits until nothing waits for the manager's worker.
inline bool WaitUntilIdle(const qz::CpxPersistentStorageManager& manager) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (manager.IsBusy()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qz::Thread::Sleep(200);
  }
  return true;
}

// Standard error goes to a file while it lives.
class CapturedStderr {
 public:
  CapturedStderr() : m_file(m_folder / "stderr"), m_saved(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    std::FILE* file = std::fopen(m_file.c_str(), "w");
    if (file != nullptr) {
      dup2(fileno(file), STDERR_FILENO);
      std::fclose(file);
    }
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  ~CapturedStderr() {
    std::fflush(stderr);
    if (m_saved >= 0) {
      dup2(m_saved, STDERR_FILENO);
      close(m_saved);
    }
  }
  std::string Text() const {
    std::fflush(stderr);
    return qz_test::ReadFile(m_file);
  }

 private:
  qz_test::TempFolder m_folder;
  std::string m_file;
  int m_saved;
};

}  // namespace qz_storage_test

#endif
