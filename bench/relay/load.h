// Loopback load for the relay benchmark: client threads that send one JSON
// text at a time and wait for its echo, timing every round trip.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct LoadPlan {
  int port = 0;
  int clients = 1;
  size_t requestSize = 64;  // bytes of each JSON text (and of its echo)
  double seconds = 1.0;     // how long clients keep sending
  size_t maxRequests = 0;   // total cap; 0: none
  int reconnectEvery = 0;   // a client opens a new connection after so many requests; 0: never
  // The text a client sends and the reply it expects; by default
  // makeRequest's text of requestSize bytes and its echo.
  std::function<std::string(int client, size_t size)> makeText;
  std::function<std::string(const std::string& request)> expectedReply;
};

struct LoadResult {
  bool ok = true;  // every reply equalled its request
  size_t requests = 0;
  double seconds = 0;
  std::vector<double> latencyUs;  // sorted
  double percentile(double p) const;
  double requestsPerSecond() const { return seconds > 0 ? requests / seconds : 0; }
};

// A JSON text of exactly `size` bytes (at least 8) that names its client.
std::string makeRequest(int client, size_t size);

// The request and the expected reply of one client under the plan.
std::string planRequest(const LoadPlan& plan, int client);
std::string planReply(const LoadPlan& plan, const std::string& request);

// Runs the plan. `pump` is called on this thread again and again until the
// clients are done (page script's polling loop); pass an empty function for
// servers that answer by themselves.
LoadResult runLoad(const LoadPlan& plan, const std::function<void()>& pump);
