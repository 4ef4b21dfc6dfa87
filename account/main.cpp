// vantorix-account: the account service (sign-in, history, password change) and its adduser
// command. Signals are taken by one waiting thread, which stops the server.
#include <pthread.h>
#include <signal.h>
#include <sodium.h>

#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/account_server.h"
#include "account/options.h"
#include "account/password_hasher.h"
#include "account/secrets.h"
#include "account/user_admin.h"
#include "account/user_store.h"

namespace {

using namespace vantorix::account;

// Reads exactly one line. A trailing CR, as left by CRLF input, is removed, so the password never
// ends in "\r".
int AddUser(const AddUserOptions& opt) {
  std::string password;
  if (!std::getline(std::cin, password)) {
    std::cerr << "adduser: no password on standard input (one line expected)\n";
    return 1;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string error;
  std::unique_ptr<UserStore> store = UserStore::Open(opt.db, &error);
  if (!store) {
    std::cerr << "adduser: " << error << "\n";
    return 1;
  }
  PasswordHasher hasher;
  CreateResult r = CreateUser(*store, hasher, opt.name, opt.role, password);
  // Clears this function's copy of the password once the user has been created or refused.
  sodium_memzero(password.data(), password.size());
  if (r.status != StoreStatus::Ok) {
    std::cerr << "adduser: " << r.error << "\n";
    return 1;
  }
  std::cout << "added user " << r.user.username << " (role " << r.user.role << ", id " << r.user.userId << ")\n";
  return 0;
}

int Serve(const ServeOptions& opt) {
  // Blocked before any thread starts, so every thread inherits the mask and only the waiter
  // below receives these signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string error;
  std::unique_ptr<UserStore> store = UserStore::Open(opt.db, &error);
  if (!store) {
    std::cerr << "vantorix-account: " << error << "\n";
    return 1;
  }
  PasswordHasher hasher;
  // This runs before binding, so serving only starts once the store holds a first user.
  if (!EnsureFirstUser(*store, hasher, std::cout, &error)) {
    std::cerr << "vantorix-account: " << error << "\n";
    return 1;
  }

  // Log lines come from the library's connection threads and from this thread, and the mutex keeps
  // them whole.
  std::mutex outMu;
  auto logLine = [&outMu](const std::string& line) {
    std::lock_guard lock(outMu);
    std::cout << line << std::endl;
  };
  AccountServer server(*store, hasher, ServerSettings{opt.origins, opt.tokenTtlSeconds}, UnixNow, logLine);
  int port = server.Bind(opt.host, opt.port);
  if (port < 0) {
    std::cerr << "vantorix-account: cannot listen on " << opt.host << ":" << opt.port << "\n";
    return 1;
  }
  // This reports the bound port, which differs from opt.port when 0 picked a free one.
  logLine("vantorix-account listening on http://" + opt.host + ":" + std::to_string(port));

  std::thread waiter([&server, &stopSignals] {
    int sig = 0;
    // sigwait takes the blocked signal in this thread only, and then stops the server through the
    // thread-safe Stop().
    sigwait(&stopSignals, &sig);
    server.Stop();
  });
  bool ok = server.Serve();
  // Wakes the waiter when serving ended on its own; harmless when a signal ended it.
  kill(getpid(), SIGTERM);
  waiter.join();
  if (!ok) {
    std::cerr << "vantorix-account: serving failed\n";
    return 1;
  }
  logLine("vantorix-account stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // libsodium has to be ready before anything hashes a password or creates a token.
  if (!SodiumReady()) {
    std::cerr << "vantorix-account: libsodium could not start\n";
    return 1;
  }
  CommandLine cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (cl.kind) {
    case CommandLine::Kind::Help:
      std::cout << UsageText();
      return 0;
    case CommandLine::Kind::Invalid:
      std::cerr << "vantorix-account: " << cl.error << "\n" << UsageText();
      // Exit code 2 is for a refused command line, and 1 is for a failure at run time.
      return 2;
    case CommandLine::Kind::AddUser:
      return AddUser(cl.addUser);
    case CommandLine::Kind::Serve:
      return Serve(cl.serve);
  }
  // This is reached only if kind holds a value outside the enum.
  return 2;
}
