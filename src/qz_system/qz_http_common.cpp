// The blocking URL fetch: one HTTP/1.0 GET on the caller's thread, outside
// the transports and their connection cache.

#include <prerror.h>
#include <prio.h>
#include <prnetdb.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_net_ssl.h"
#include "qz_system/qz_netbase_http.h"

namespace qz {

namespace {

const int64_t kSecond = 1000000;
const int64_t kShortestTimeout = kSecond;
const int64_t kLongestTimeout = 86400 * kSecond;
const uint32_t kNetworkWaitSeconds = 30;
const uint32_t kReceiveWaitSeconds = 20;
const int64_t kShortReceiveWait = 15 * kSecond;
const uint32_t kReceiveSize = 1024;
// Longer heads are refused rather than read until the deadline.
const size_t kMaxHeadSize = 10240;

// Closes the socket whichever way the fetch leaves.
struct SocketCloser {
  PRFileDesc* socket = nullptr;
  ~SocketCloser() {
    if (socket != nullptr) PR_Close(socket);
  }
};

}  // namespace

void HTTPCommon::GetUrl(const UriParser& url, std::ostream& output, const HeaderMap& headers, int64_t timeout,
                        uint32_t maxSize) {
  const int64_t deadline = QZ_Now() + std::clamp(timeout, kShortestTimeout, kLongestTimeout);
  const std::string host = url.GetHostname();
  const bool secure = url.GetScheme() == "https";
  const uint16_t port = static_cast<uint16_t>(url.HasPort() ? url.GetUriPort() : (secure ? 443 : 80));

  std::string request = "GET " + url.GetPath() + " HTTP/1.0\r\nHost: " + host + ":" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n";

  unsigned int address = 0;
  if (!NetBase::BlockingDNSLookup(host, address)) {
    QZ_LOG_THROW(nullptr, "Could not resolve hostname: '{hostname}'", Error) { log["hostname"] = host; }
  }
  SocketCloser closer;
  closer.socket = secure ? SSLManager::Get().GetClientSocket(host) : PR_NewTCPSocket();
  PRFileDesc* socket = closer.socket;
  if (socket == nullptr) {
    QZ_LOG_THROW(nullptr, "Could not allocate socket", Error) {}
  }
  PRNetAddr peer;
  PR_InitializeNetAddr(PR_IpAddrNull, port, &peer);
  peer.inet.ip = PR_htonl(address);
  if (PR_Connect(socket, &peer, PR_SecondsToInterval(kNetworkWaitSeconds)) != PR_SUCCESS) {
    QZ_LOG_THROW(nullptr, "Could not connect to host '{hostname}'", Error) { log["hostname"] = host; }
  }
  for (size_t sent = 0; sent < request.size();) {
    const PRInt32 n = PR_Send(socket, request.data() + sent, static_cast<PRInt32>(request.size() - sent), 0,
                              PR_SecondsToInterval(kNetworkWaitSeconds));
    if (n <= 0) {
      QZ_LOG_THROW(nullptr, "Could not write to host '{hostname}'", Error) { log["hostname"] = host; }
    }
    sent += static_cast<size_t>(n);
  }

  std::string head;
  bool headDone = false;
  bool lengthKnown = false;
  uint32_t allowance = maxSize;
  char buffer[kReceiveSize];
  while (true) {
    const int64_t start = QZ_Now();
    if (start >= deadline || allowance == 0) break;
    // Never waits past the deadline.
    const int64_t wait = std::min<int64_t>(kReceiveWaitSeconds * kSecond, deadline - start);
    const PRInt32 n = PR_Recv(socket, buffer, kReceiveSize, 0, PR_MicrosecondsToInterval(static_cast<PRUint32>(wait)));
    if (n < 0) {
      const PRErrorCode code = PR_GetError();
      if (code != PR_IO_TIMEOUT_ERROR) {
        QZ_LOG_THROW(nullptr, "Error receiving data from host '{hostname}'. Error code is {code}.", Error) {
          log["hostname"] = host;
          log["code"] = static_cast<int32_t>(code);
        }
      }
      if (QZ_Now() - start <= kShortReceiveWait) continue;
      if (lengthKnown) {
        QZ_LOG_THROW(nullptr, "Timeout getting data from '{url}'", Error) {
          log["url"] = url.ToString(UriParser::Format_Local);
        }
      }
      break;
    }
    if (n == 0) break;
    if (headDone) {
      const uint32_t take = std::min(static_cast<uint32_t>(n), allowance);
      output.write(buffer, take);
      allowance -= take;
      continue;
    }
    head.append(buffer, static_cast<size_t>(n));
    bool complete = false;
    bool error = false;
    uint32_t headerLength = 0;
    int major = 0;
    int minor = 0;
    int status = 0;
    std::string reason;
    HeaderMap fields;
    ParseHttpResponse(reinterpret_cast<const unsigned char*>(head.data()), static_cast<uint32_t>(head.size()),
                      complete, error, headerLength, major, minor, status, reason, fields);
    if (complete && (status < 200 || fields.count("Transfer-Encoding") != 0)) error = true;
    if (!complete && !error && head.size() >= kMaxHeadSize) error = true;
    if (complete && headerLength > kMaxHeadSize) error = true;
    uint64_t length = 0;
    const ContentLengthState state = complete && !error ? LookupContentLength(fields, length) : ContentLengthState::Absent;
    if (error || state == ContentLengthState::Invalid) {
      QZ_LOG_THROW(nullptr, "Could not parse HTTP response", Error) {}
    }
    if (!complete) continue;
    if (status != 200) {
      QZ_LOG_THROW(nullptr, "Error receiving data from host '{hostname}'. Error code is {code}, reason is {reason}.",
                   Error) {
        log["hostname"] = host;
        log["code"] = status;
        log["reason"] = reason;
      }
    }
    headDone = true;
    if (state == ContentLengthState::Known) {
      if (length > maxSize) {
        QZ_LOG_THROW(nullptr, "Response too big", Error) {}
      }
      lengthKnown = true;
      allowance = static_cast<uint32_t>(length);
    }
    const uint32_t take = std::min(static_cast<uint32_t>(head.size() - headerLength), allowance);
    output.write(head.data() + headerLength, take);
    allowance -= take;
  }
  // A body shorter than its announced length is no success.
  if (lengthKnown && allowance > 0) {
    QZ_LOG_THROW(nullptr, "Incomplete response from host '{hostname}'", Error) { log["hostname"] = host; }
  }
  if (!headDone) {
    QZ_LOG_THROW(nullptr, "Could not parse HTTP response", Error) {}
  }
}

}  // namespace qz
