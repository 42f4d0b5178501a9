// The fake application server as a program: serves the request port and the
// messaging port (+1) on 127.0.0.1 and prints one line per call and message.
//   fake_app_server [--port P] [--tls CA_OUT_FILE]
// With --tls it makes a throw-away CA and a certificate for localhost and
// 127.0.0.1, and writes the CA certificate (PEM) to CA_OUT_FILE.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "fake_app_server.h"
#include "platform/stream.h"

int main(int argc, char** argv) {
  using kestrin::testing::TFakeAppServer;
  TFakeAppServer::Options options;
  std::string caOut;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--tls") == 0 && i + 1 < argc) {
      options.tls = true;
      caOut = argv[++i];
    } else {
      std::cerr << "usage: fake_app_server [--port P] [--tls CA_OUT_FILE]\n";
      return 2;
    }
  }
  if (options.port < 0 || options.port > 65534) {
    std::cerr << "port must be from 0 to 65534\n";
    return 2;
  }
  try {
    if (options.tls) {
      auto pki = kestrin::testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
      options.certPem = pki.serverCertPem;
      options.keyPem = pki.serverKeyPem;
      kestrin::platform::WriteFileBytes(caOut, pki.caPem);
    }
    std::mutex outLock;
    options.log = [&outLock](const std::string& line) {
      std::lock_guard<std::mutex> guard(outLock);
      std::cout << line << std::endl;
    };
    // The signals are taken by sigwait below, before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    TFakeAppServer server(options);
    std::cout << "listening on 127.0.0.1:" << server.Port() << " (messaging " << server.Port() + 1 << ")"
              << (options.tls ? " with TLS" : "") << std::endl;
    int signal = 0;
    sigwait(&signals, &signal);
  } catch (const std::exception& e) {
    std::cerr << "fake_app_server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
