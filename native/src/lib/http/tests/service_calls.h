/*
 * Runs HttpService commands one at a time for the tests. call hands invoke a callback that fills a
 * shared promise, then waits for it. The other helpers build fetch arguments, chain fetch into
 * fetch_send, drain fetch_read_body into chunks, and look up a header in a returned head. Each
 * body read returns bytes whose last byte is a marker: 0 after data, or a lone 1 at the end.
 */
#pragma once
// Calling the HTTP service's commands the way the page does, waiting for
// each answer.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/http_service.h"

namespace terranox_desktop_lib::http::testing {

inline runtime::Reply call(HttpService& service, const std::string& command, nlohmann::json args) {
  // The promise is shared with the callback, so a reply that comes after the wait times out still
  // has a live promise to fill.
  auto promise = std::make_shared<std::promise<runtime::Reply>>();
  auto future = promise->get_future();
  runtime::Call c;
  c.command = command;
  c.args = std::move(args);
  service.invoke(std::move(c), [promise](runtime::Reply reply) { promise->set_value(std::move(reply)); });
  // A timeout records a test failure but returns an error reply, so the test goes on instead of
  // blocking.
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << command << " did not answer";
    return runtime::Reply::error("no answer");
  }
  return future.get();
}

// Both replies start as errors, so a Sent that is never filled reads as failed.
struct Sent {
  runtime::Reply fetch = runtime::Reply::error("");
  runtime::Reply send = runtime::Reply::error("");
};

// Headers become an array of two-element arrays; for example {{"A","b"}} gives
// "headers":[["A","b"]], with "data" null unless given.
inline nlohmann::json client_config(
    const std::string& method, const std::string& url,
    const std::vector<std::pair<std::string, std::string>>& headers = {},
    nlohmann::json data = nullptr) {
  nlohmann::json pairs = nlohmann::json::array();
  for (const auto& [name, value] : headers) pairs.push_back(nlohmann::json::array({name, value}));
  return {{"clientConfig", {{"method", method}, {"url", url}, {"headers", pairs}, {"data", data}}}};
}

// fetch then fetch_send; the send reply is an error when fetch failed.
inline Sent fetch_and_send(HttpService& service, const nlohmann::json& args) {
  Sent sent;
  sent.fetch = call(service, "fetch", args);
  if (sent.fetch.is_error()) {
    sent.send = sent.fetch;
    return sent;
  }
  // The fetch reply's JSON value is the request id, passed on as "rid".
  sent.send = call(service, "fetch_send", {{"rid", sent.fetch.as_json()}});
  return sent;
}

struct Body {
  std::vector<std::vector<std::uint8_t>> chunks;  // marker removed
  bool ended = false;
  std::string error;
  std::string text() const {
    std::string all;
    for (const auto& c : chunks) all.append(c.begin(), c.end());
    return all;
  }
};

// Reads until the end marker or a failure, checking the marker of each read.
inline Body read_body(HttpService& service, std::uint64_t rid) {
  Body body;
  // The guard caps the loop at a million reads, so a service that never ends the body cannot hang
  // the test.
  for (int guard = 0; guard < 1000000; ++guard) {
    auto reply = call(service, "fetch_read_body", {{"rid", rid}});
    if (reply.is_error()) {
      body.error = reply.error_text();
      return body;
    }
    auto bytes = reply.as_bytes();
    EXPECT_FALSE(bytes.empty());
    if (bytes.empty()) return body;
    // A reply of {0x68, 0x69, 0} adds the chunk "hi"; a reply of {1} ends the body.
    if (bytes.back() == 1) {
      EXPECT_EQ(bytes.size(), 1u) << "the end marker comes alone";
      body.ended = true;
      return body;
    }
    EXPECT_EQ(bytes.back(), 0);
    bytes.pop_back();
    body.chunks.push_back(std::move(bytes));
  }
  return body;
}

// The first pair whose name matches exactly wins; "<absent>" lets a comparison show a missing
// header.
inline std::string header_value(const nlohmann::json& head, const std::string& name) {
  for (const auto& pair : head["headers"]) {
    if (pair[0] == name) return pair[1];
  }
  return "<absent>";
}

}  // namespace terranox_desktop_lib::http::testing
