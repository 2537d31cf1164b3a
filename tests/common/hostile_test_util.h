#ifndef QZ_TESTS_COMMON_HOSTILE_TEST_UTIL_H
#define QZ_TESTS_COMMON_HOSTILE_TEST_UTIL_H

// Watchers for the hostile-input tests: who read a file, who connected,
// which files of a folder were opened or replaced.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace qz_xml_test {

// Counts the opens and reads of watched files since the last look. The kernel
// queues the event when the file is opened, so a look right after a call
// sees what the call did.
class FileWatch {
 public:
  explicit FileWatch(const std::vector<std::string>& paths) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& path : paths) {
      if (inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS) < 0) ADD_FAILURE() << "cannot watch " << path;
    }
  }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  ~FileWatch() { close(m_fd); }

  int Events() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(m_fd, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
        ++count;
      }
    }
    return count;
  }

 private:
  int m_fd;
};

// Counts, per file name, the opens of files in one folder and the files
// moved into it under that name (a rewrite through a renamed temporary file)
// since it was made. Not its subfolders.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_MOVED_TO) < 0) ADD_FAILURE() << "cannot watch " << folder;
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch() { close(m_fd); }

  int Opens(const std::string& name) {
    Take();
    return m_opens[name];
  }
  int MovesIn(const std::string& name) {
    Take();
    return m_moves_in[name];
  }

 private:
  void Take() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(m_fd, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const inotify_event* event = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        if (event->len == 0) continue;
        if (event->mask & IN_OPEN) ++m_opens[event->name];
        if (event->mask & IN_MOVED_TO) ++m_moves_in[event->name];
      }
    }
  }

  int m_fd;
  std::map<std::string, int> m_opens;
  std::map<std::string, int> m_moves_in;
};

// A TCP listener on an ephemeral loopback port. A helper thread accepts and
// drops every connection (so a client that did connect is not left waiting
// for an answer); Connections also takes what is still queued.
class Listener {
 public:
  Listener() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 16) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen";
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      while (!m_stop) {
        pollfd wanted{m_fd, POLLIN, 0};
        if (poll(&wanted, 1, 20) > 0) TakeQueued();
      }
    });
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  int Connections() {
    TakeQueued();
    return m_accepted;
  }

 private:
  void TakeQueued() {
    for (int client; (client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      ++m_accepted;
      close(client);
    }
  }

  int m_fd = -1;
  int m_port = 0;
  std::atomic<int> m_accepted{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace qz_xml_test

#endif
