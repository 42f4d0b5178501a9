#include "platform/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kestrin::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

int VersionCode(TTlsVersion v) {
  switch (v) {
    case TTlsVersion::Tls1_0: return TLS1_VERSION;
    case TTlsVersion::Tls1_1: return TLS1_1_VERSION;
    case TTlsVersion::Tls1_2: return TLS1_2_VERSION;
    case TTlsVersion::Tls1_3: return TLS1_3_VERSION;
  }
  return TLS1_2_VERSION;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// peer has gone; the failure is reported through the write's result instead.
void IgnoreSigPipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Adds every certificate of pem to store; answers how many were added.
int AddPemCertificates(X509_STORE* store, const std::string& pem) {
  if (pem.empty()) return 0;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  int count = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++count;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the PEM text leaves a "no start line" error
  return count;
}

}  // namespace

std::string LastTlsErrorText() {
  unsigned long code = ERR_get_error();
  std::string text;
  while (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
    code = ERR_get_error();
  }
  return text.empty() ? "unknown TLS error" : text;
}

TTlsServerContext::TTlsServerContext(const std::string& certChainPem, const std::string& keyPem, TTlsVersion minVersion,
                                     TTlsVersion maxVersion) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr) throw ETlsError("TLS set-up failed: " + LastTlsErrorText());
  // Old protocol versions need the lowest security level to be offered at all.
  if (minVersion < TTlsVersion::Tls1_2) SSL_CTX_set_security_level(ctx_, 0);
  if (minVersion < TTlsVersion::Tls1_2) SSL_CTX_set_cipher_list(ctx_, "DEFAULT:@SECLEVEL=0");
  SSL_CTX_set_min_proto_version(ctx_, VersionCode(minVersion));
  SSL_CTX_set_max_proto_version(ctx_, VersionCode(maxVersion));
  BIO* bio = BIO_new_mem_buf(certChainPem.data(), static_cast<int>(certChainPem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  bool ok = cert != nullptr && SSL_CTX_use_certificate(ctx_, cert) == 1;
  X509_free(cert);
  while (ok) {
    X509* extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (extra == nullptr) break;
    if (SSL_CTX_add_extra_chain_cert(ctx_, extra) != 1) X509_free(extra);
  }
  BIO_free(bio);
  ERR_clear_error();
  BIO* keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  BIO_free(keyBio);
  ok = ok && key != nullptr && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
  EVP_PKEY_free(key);
  if (!ok) {
    SSL_CTX_free(ctx_);
    throw ETlsError("TLS server certificate or key not usable: " + LastTlsErrorText());
  }
}

TTlsServerContext::~TTlsServerContext() { SSL_CTX_free(ctx_); }

TTlsConnection::TTlsConnection(std::unique_ptr<TTcpSocket> socket, SSL_CTX* ownedCtx, SSL* ssl)
    : socket_(std::move(socket)), ownedCtx_(ownedCtx), ssl_(ssl) {
  IgnoreSigPipe();
}

TTlsConnection::~TTlsConnection() {
  SSL_free(ssl_);
  SSL_CTX_free(ownedCtx_);
}

std::unique_ptr<TTlsConnection> TTlsConnection::Connect(std::unique_ptr<TTcpSocket> socket,
                                                        const TTlsClientOptions& options, int timeoutMs) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) throw ETlsError("TLS set-up failed: " + LastTlsErrorText());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  AddPemCertificates(SSL_CTX_get_cert_store(ctx), options.caPem);
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr) {
    SSL_CTX_free(ctx);
    throw ETlsError("TLS set-up failed: " + LastTlsErrorText());
  }
  std::unique_ptr<TTlsConnection> conn(new TTlsConnection(std::move(socket), ctx, ssl));
  SSL_set_fd(ssl, conn->socket_->Handle());
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (IsAddressLiteral(options.hostName)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, options.hostName.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, options.hostName.c_str());
    SSL_set1_host(ssl, options.hostName.c_str());
  }
  conn->Handshake(true, timeoutMs);
  return conn;
}

std::unique_ptr<TTlsConnection> TTlsConnection::Accept(std::unique_ptr<TTcpSocket> socket, TTlsServerContext& context,
                                                       int timeoutMs) {
  SSL* ssl = SSL_new(context.Handle());
  if (ssl == nullptr) throw ETlsError("TLS set-up failed: " + LastTlsErrorText());
  std::unique_ptr<TTlsConnection> conn(new TTlsConnection(std::move(socket), nullptr, ssl));
  SSL_set_fd(ssl, conn->socket_->Handle());
  conn->Handshake(false, timeoutMs);
  return conn;
}

void TTlsConnection::Handshake(bool client, int timeoutMs) {
  auto start = SteadyClock::now();
  for (;;) {
    ERR_clear_error();
    int r = client ? SSL_connect(ssl_) : SSL_accept(ssl_);
    if (r == 1) return;
    int err = SSL_get_error(ssl_, r);
    bool ready = false;
    if (err == SSL_ERROR_WANT_READ) {
      ready = socket_->WaitReadable(RemainingMs(timeoutMs, start));
    } else if (err == SSL_ERROR_WANT_WRITE) {
      ready = socket_->WaitWritable(RemainingMs(timeoutMs, start));
    } else {
      std::string reason;
      long verify = SSL_get_verify_result(ssl_);
      if (client && verify != X509_V_OK) {
        reason = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
      } else if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        reason = "connection closed during handshake";
      } else {
        reason = LastTlsErrorText();
      }
      throw ETlsError("TLS handshake with " + socket_->PeerText() + " failed: " + reason);
    }
    if (!ready) throw ESocketTimeout("TLS handshake with " + socket_->PeerText() + " timed out");
  }
}

std::string TTlsConnection::ProtocolText() const { return SSL_get_version(ssl_); }

std::string CertificateToPem(X509* cert) {
  if (cert == nullptr) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

std::string TTlsConnection::PeerCertificatePem() const {
  X509* cert = SSL_get1_peer_certificate(ssl_);
  std::string pem = CertificateToPem(cert);
  X509_free(cert);
  return pem;
}

void TTlsConnection::Abort() {
  // The session reads and writes the socket itself: the reset waits for a
  // transfer under way, as the socket's own transfers do.
  std::lock_guard<std::mutex> guard(lock_);
  socket_->Abort();
}

bool TTlsConnection::Usable() {
  std::lock_guard<std::mutex> guard(lock_);
  if (SSL_pending(ssl_) > 0) return false;
  if (socket_->Usable()) return true;
  // Something arrived: records that carry no data (a TLS 1.3 server's
  // session tickets) leave the connection usable; data, a close alert or the
  // end of the stream do not.
  ERR_clear_error();
  char byte = 0;
  std::size_t got = 0;
  int r = SSL_peek_ex(ssl_, &byte, 1, &got);
  if (r == 1) return false;
  bool usable = SSL_get_error(ssl_, r) == SSL_ERROR_WANT_READ;
  ERR_clear_error();
  return usable;
}

std::size_t TTlsConnection::ReadSome(void* buffer, std::size_t n, int timeoutMs) {
  if (n == 0) return 0;
  // A record may arrive more slowly than the time-out: it counts from the
  // last bytes that came, not from the start of the read.
  auto lastMoved = SteadyClock::now();
  for (;;) {
    int err;
    {
      std::lock_guard<std::mutex> guard(lock_);
      ERR_clear_error();
      std::size_t got = 0;
      int r = SSL_read_ex(ssl_, buffer, n, &got);
      if (r == 1) return got;
      err = SSL_get_error(ssl_, r);
      if (err == SSL_ERROR_ZERO_RETURN) throw EConnectionClosed("Connection closed by " + socket_->PeerText());
      if (err == SSL_ERROR_SYSCALL) throw EConnectionClosed("Connection lost to " + socket_->PeerText());
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
        throw ESocketError("TLS read failed: " + LastTlsErrorText());
      }
    }
    // Waits in short slices: a concurrent write may have taken our bytes into
    // the session's buffer, which poll cannot see.
    int left = RemainingMs(timeoutMs, lastMoved);
    int slice = left < 0 ? 200 : std::min(left, 200);
    bool ready = err == SSL_ERROR_WANT_READ ? socket_->WaitReadable(slice) : socket_->WaitWritable(slice);
    if (ready) {
      lastMoved = SteadyClock::now();
    } else if (RemainingMs(timeoutMs, lastMoved) == 0) {
      throw ESocketTimeout("Read timed out");
    }
  }
}

void TTlsConnection::WriteAll(const void* buffer, std::size_t n, int timeoutMs) {
  const auto* p = static_cast<const char*>(buffer);
  // The session moves a large buffer record by record inside one call, so
  // the bytes it moves are seen on the socket: its turning writable, or its
  // send queue changing (the session wrote records into it, or the peer
  // acknowledged some; the system tells the socket writable only once about
  // a third of its buffer is free, which on a slow line takes minutes). The
  // time-out counts from the last such moment (a slow line is not a dead one).
  auto lastMoved = SteadyClock::now();
  // The socket's send queue at the last look (none yet: kNotLooked).
  constexpr std::size_t kNotLooked = SIZE_MAX;
  std::size_t queued = kNotLooked;
  while (n > 0) {
    int err;
    {
      std::lock_guard<std::mutex> guard(lock_);
      ERR_clear_error();
      std::size_t done = 0;
      int r = SSL_write_ex(ssl_, p, n, &done);
      if (r == 1) {
        p += done;
        n -= done;
        continue;
      }
      err = SSL_get_error(ssl_, r);
      if (err == SSL_ERROR_ZERO_RETURN || err == SSL_ERROR_SYSCALL) {
        throw EConnectionClosed("Connection lost to " + socket_->PeerText());
      }
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
        throw ESocketError("TLS write failed: " + LastTlsErrorText());
      }
    }
    int left = RemainingMs(timeoutMs, lastMoved);
    int slice = left < 0 ? 200 : std::min(left, 200);
    bool ready = err == SSL_ERROR_WANT_WRITE ? socket_->WaitWritable(slice) : socket_->WaitReadable(slice);
    const std::size_t unsent = socket_->UnsentBytes();
    if (ready || (queued != kNotLooked && unsent != queued)) {
      lastMoved = SteadyClock::now();
    } else if (RemainingMs(timeoutMs, lastMoved) == 0) {
      throw ESocketTimeout("Write timed out: no byte moved for " + std::to_string(timeoutMs) + " ms, " +
                           std::to_string(unsent) + " bytes not taken by " + socket_->PeerText());
    }
    queued = unsent;
  }
}

}  // namespace kestrin::platform
