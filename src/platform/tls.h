#pragma once
// TLS over a TCP connection with OpenSSL. Clients offer TLS 1.2 or newer only,
// verify the server's certificate chain against the given CA certificates and
// check the host name (SNI is sent for names, not for address literals).
#include <memory>
#include <mutex>
#include <string>

#include "platform/socket.h"

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;
using X509 = struct x509_st;

namespace kestrin::platform {

// The TLS handshake failed (certificate refused, no common protocol...):
// the connection could not be made.
class ETlsError : public EConnectError {
 public:
  using EConnectError::EConnectError;
};

enum class TTlsVersion { Tls1_0, Tls1_1, Tls1_2, Tls1_3 };

// What a client checks.
struct TTlsClientOptions {
  // PEM text of the trusted CA certificates; none accepts no server at all.
  std::string caPem;
  // The name the server's certificate must carry (DNS name or IP address).
  std::string hostName;
};

// A server's certificate, key and protocol range (test servers and tools).
class TTlsServerContext {
 public:
  // Raises ETlsError when the certificate or key cannot be loaded.
  TTlsServerContext(const std::string& certChainPem, const std::string& keyPem,
                    TTlsVersion minVersion = TTlsVersion::Tls1_2, TTlsVersion maxVersion = TTlsVersion::Tls1_3);
  ~TTlsServerContext();
  TTlsServerContext(const TTlsServerContext&) = delete;
  TTlsServerContext& operator=(const TTlsServerContext&) = delete;
  SSL_CTX* Handle() const { return ctx_; }

 private:
  SSL_CTX* ctx_ = nullptr;
};

// An established TLS session over an owned TCP socket. Reads and writes may
// come from two threads at once; Shutdown from any thread.
class TTlsConnection : public TConnection {
 public:
  // Client handshake within timeoutMs; raises ETlsError with the reason
  // (certificate verify failure, protocol version...) or the socket errors.
  static std::unique_ptr<TTlsConnection> Connect(std::unique_ptr<TTcpSocket> socket, const TTlsClientOptions& options,
                                                 int timeoutMs);
  // Server handshake within timeoutMs.
  static std::unique_ptr<TTlsConnection> Accept(std::unique_ptr<TTcpSocket> socket, TTlsServerContext& context,
                                                int timeoutMs);
  ~TTlsConnection() override;

  std::size_t ReadSome(void* buffer, std::size_t n, int timeoutMs) override;
  void WriteAll(const void* buffer, std::size_t n, int timeoutMs) override;
  void Shutdown() override { socket_->Shutdown(); }
  void Abort() override;
  std::string PeerText() const override { return socket_->PeerText(); }
  bool Usable() override;
  // Every wait of the session's socket ends by deadline, also one within a
  // record that trickles in.
  void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    socket_->SetDeadline(deadline);
  }
  void CutShortAt(std::chrono::steady_clock::time_point cutAt) override { socket_->CutShortAt(cutAt); }
  // The session writes each record whole to the socket before a write
  // returns, so what has not left is what the socket's queue holds
  // (records, a little more than the bytes written).
  std::size_t UnsentBytes() override { return socket_->UnsentBytes(); }
  std::size_t WaitUnsentBelow(std::size_t than, int timeoutMs) override {
    return socket_->WaitUnsentBelow(than, timeoutMs);
  }
  // The negotiated protocol, e.g. "TLSv1.3".
  std::string ProtocolText() const;
  // The server's certificate as PEM text ("" when there is none).
  std::string PeerCertificatePem() const;

 private:
  TTlsConnection(std::unique_ptr<TTcpSocket> socket, SSL_CTX* ownedCtx, SSL* ssl);
  void Handshake(bool client, int timeoutMs);

  std::unique_ptr<TTcpSocket> socket_;
  SSL_CTX* ownedCtx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::mutex lock_;  // OpenSSL objects are not safe for concurrent calls
};

// The text of OpenSSL's most recent error on this thread (and clears it).
std::string LastTlsErrorText();

// A certificate as PEM text ("" for none).
std::string CertificateToPem(X509* cert);

}  // namespace kestrin::platform
