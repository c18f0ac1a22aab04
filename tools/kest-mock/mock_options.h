// The emulator's settings: the demo account and the timings of its simulated service.
#pragma once
#include <cstdint>
#include <string>

namespace kest::mock {

struct MockOptions {
  int port = 0;  // 0: any free port
  std::string token = "kest_demo_token";
  std::string email = "demo@kest.local";
  std::string password = "demo1234";
  std::string userName = "Demo User";
  std::int64_t balance = 500000;         // dong
  int deployDelayMs = 3000;              // "deploying" -> "running"
  int sslDelayMs = 5000;                 // certificate issuing after a domain change or a renewal
  int paymentDelayMs = 10000;            // a top-up order is credited this long after it was made
  std::int64_t billingHourMs = 3600000;  // length of one billed hour (shorten it to watch costs accrue)
  int logIntervalMs = 2000;              // a running app writes one access-log line this often
  int chatChunkMs = 30;                  // pause between the events of a streamed AI answer
  int aiQuota = -1;                      // AI chat answers left before 402; -1: unlimited
  std::string appDomain = KEST_MOCK_APP_DOMAIN;
  // The terminal endpoint ("ws://127.0.0.1:PORT" or wss://) the POST .../terminal points to;
  // empty: the HTTP listener's own address (no WebSocket behind it).
  std::string terminalAddress;
  // Each app gets a working directory for its sessions under this directory (made when the
  // app is created, removed with it); empty: no directories, sessions start in /tmp.
  std::string workRoot;
};

}  // namespace kest::mock
