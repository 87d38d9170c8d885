/*
 * Makes a self-signed certificate, accepts TLS connections and relays their decrypted bytes to and
 * from a plain port. The constructor builds the identity and the listener, then starts an accept
 * thread, which starts one serve() thread per client. Each serve() owns its two sockets and its
 * SSL object, and shares only the SSL context and the stop flag with the others. Destruction sets
 * the flag, wakes the accept thread, joins every thread and frees the context last, since the
 * connections use it.
 */
#pragma once
// TLS in front of a plain loopback server, for tests and benchmarks: a
// certificate for 127.0.0.1 made at start-up, a listener on 127.0.0.1 that
// ends TLS and passes the bytes both ways to the plain server's port, one
// thread per connection. A client closing its side closes the plain
// connection too, so the plain server sees what a client does.
// Link OpenSSL::SSL.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loopback_port.hpp"

namespace quorvane::testing {

class TlsFront {
 public:
  explicit TlsFront(int plain_port) : plain_port_(plain_port) {
    // Must come before the accept thread starts, because serve() builds its SSL object from ctx_.
    make_identity();
    // Room for many connections at once: dropped SYNs wait a second.
    listen_fd_ = hold_loopback_port(0, 64);
    port_ = port_of(listen_fd_);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;
  ~TlsFront() {
    // Set before the listener is shut down, so the accept that then fails sees the flag and
    // returns instead of retrying.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    // Once the acceptor has ended nothing adds to connections_, so the loop below can walk it
    // without the lock.
    acceptor_.join();
    for (auto& t : connections_) t.join();
    SSL_CTX_free(ctx_);
  }

  // The plain server's `url` with https and this front's port.
  [[nodiscard]] std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The certificate, PEM.
  [[nodiscard]] const std::string& certificate() const { return cert_pem_; }
  // Writes a trust file holding the certificate, after the system's
  // certificates when `with_system` (a store as large as the real one).
  void write_trust_file(const std::string& path, bool with_system) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (with_system) {
      std::ifstream system("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
      // If the system file is missing or empty, this inserts nothing and sets failbit on `out`, so
      // the check at the end throws.
      out << system.rdbuf();
    }
    out << cert_pem_;
    if (!out) throw std::runtime_error("cannot write the trust file");
  }

 private:
  void make_identity() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) throw std::runtime_error("cannot make a key");
    // The field counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day from now, in seconds; the early start tolerates small
    // clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject: the certificate signs itself, so a client that trusts it needs no
    // other certificate.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (const char* ext : {"subjectAltName=IP:127.0.0.1,DNS:localhost", "basicConstraints=critical,CA:TRUE"}) {
      const std::string text(ext);
      // Splits at the first '=' only: "basicConstraints=critical,CA:TRUE" gives the name
      // "basicConstraints" and the value "critical,CA:TRUE".
      const auto eq = text.find('=');
      X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &v3, text.substr(0, eq).c_str(),
                                          text.substr(eq + 1).c_str());
      // Adds a copy at the end of the list, so `e` is still ours to free.
      X509_add_ext(cert, e, -1);
      X509_EXTENSION_free(e);
    }
    // The signature covers all the fields above, so any change to them belongs before this call.
    X509_sign(cert, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own memory, so the text is copied out before the BIO is freed.
    cert_pem_.assign(data, static_cast<std::size_t>(n));
    BIO_free(bio);

    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    // The context holds its own references to certificate and key; these calls drop only the local
    // ones.
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  void accept_loop() {
    while (!stopping_) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lk(m_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Returns a connected socket that the caller must close, or -1 when the plain server refuses.
  int connect_plain() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(plain_port_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }

  void serve(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    // A failed handshake never reaches the plain server. Either failure leaves -1, which skips the
    // loop and goes straight to the cleanup.
    const int plain = SSL_accept(ssl) == 1 ? connect_plain() : -1;
    char buf[16384];
    while (plain >= 0 && !stopping_) {
      pollfd p[2] = {{fd, POLLIN, 0}, {plain, POLLIN, 0}};
      // Bytes already decrypted inside the SSL object don't show up in poll(), so they are checked
      // first. The 50 ms limit lets an idle connection notice stopping_.
      if (SSL_pending(ssl) == 0 && ::poll(p, 2, 50) <= 0) continue;
      if (SSL_pending(ssl) > 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) {
          // No application data yet, so the connection goes on. Any other result, the client's
          // close included, ends the relay.
          if (SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ) continue;
          break;
        }
        if (!send_all(plain, buf, static_cast<std::size_t>(n))) break;
      }
      if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = ::recv(plain, buf, sizeof buf, 0);
        if (n <= 0) {
          // Sends close_notify, so the client can tell the server's orderly end from a cut
          // connection.
          SSL_shutdown(ssl);
          break;
        }
        if (SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
      }
    }
    if (plain >= 0) ::close(plain);
    SSL_free(ssl);
    ::close(fd);
  }

  // Loops because send() may take only part: of 10000 bytes it may accept 6000, and the next round
  // sends the other 4000. MSG_NOSIGNAL turns a closed peer into a false return instead of SIGPIPE.
  static bool send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }

  int plain_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::string cert_pem_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex m_;
  // Finished threads stay here too, until the destructor joins them.
  std::vector<std::thread> connections_;
};

}  // namespace quorvane::testing
