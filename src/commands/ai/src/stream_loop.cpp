#include "commands/stream_loop.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorvane::commands {
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  StreamRequest request;
  std::shared_ptr<StreamReader> reader;
  std::shared_ptr<StreamTicket> ticket;
  Clock::time_point last_activity = Clock::now();
  bool head_seen = false;
  bool stopped = false;
  char error[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

std::string idle_error(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0)
    return "no data received for " + std::to_string(limit.count() / 1000) + " s";
  return "no data received for " + std::to_string(limit.count()) + " ms";
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->last_activity = Clock::now();
  if (t->head_seen) return n;  // trailers
  const std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return n;  // an interim response; its final one follows
  t->head_seen = true;
  if (!t->reader->on_head(status)) {
    t->stopped = true;
    return 0;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->last_activity = Clock::now();
  if (!t->reader->on_chunk(std::string_view(data, n))) {
    t->stopped = true;
    return 0;
  }
  return n;
}

}  // namespace

struct StreamLoop::Impl {
  std::mutex m;
  std::vector<std::unique_ptr<Transfer>> incoming;
  std::once_flag started;
  CURLM* multi = nullptr;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;

  void run();
  void end(CURL* easy, StreamOutcome outcome);
};

void StreamTicket::cancel() {
  cancelled_.store(true, std::memory_order_release);
  if (loop_ != nullptr) loop_->wake();
}

StreamOutcome StreamTicket::wait() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return outcome_.has_value(); });
  return *outcome_;
}

void StreamTicket::finish(StreamOutcome outcome) {
  {
    std::lock_guard lock(m_);
    outcome_ = std::move(outcome);
  }
  cv_.notify_all();
}

StreamLoop::StreamLoop() : impl_(new Impl) {}

StreamLoop& StreamLoop::shared() {
  // Lives as long as the process: its thread may be inside curl at exit.
  static auto* loop = new StreamLoop();
  return *loop;
}

void StreamLoop::wake() {
  if (impl_->multi != nullptr) curl_multi_wakeup(impl_->multi);
}

std::shared_ptr<StreamTicket> StreamLoop::start(StreamRequest request,
                                                std::shared_ptr<StreamReader> reader) {
  std::call_once(impl_->started, [this] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->multi = curl_multi_init();
    std::thread([impl = impl_] { impl->run(); }).detach();
  });
  auto ticket = std::make_shared<StreamTicket>();
  ticket->loop_ = this;
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->reader = std::move(reader);
  t->ticket = ticket;
  t->easy = curl_easy_init();
  if (t->easy == nullptr) {
    ticket->finish(StreamOutcome{StreamEnd::kFailed, false, "failed to start the HTTP client"});
    return ticket;
  }
  // Without an empty Expect the client waits for a 100 before the body.
  t->headers = curl_slist_append(t->headers, "Expect:");
  for (const auto& [name, value] : t->request.headers)
    t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
  CURL* h = t->easy;
  curl_easy_setopt(h, CURLOPT_URL, t->request.url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, t->request.body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request.body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->headers);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kStreamConnectLimit.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
  {
    std::lock_guard lock(impl_->m);
    impl_->incoming.push_back(std::move(t));
  }
  wake();
  return ticket;
}

void StreamLoop::Impl::end(CURL* easy, StreamOutcome outcome) {
  auto node = running.extract(easy);
  if (node.empty()) return;
  curl_multi_remove_handle(multi, easy);
  outcome.head_seen = node.mapped()->head_seen;
  auto ticket = node.mapped()->ticket;
  node.mapped().reset();  // the reader goes before the waiter wakes
  ticket->finish(std::move(outcome));
}

void StreamLoop::Impl::run() {
  while (true) {
    {
      std::lock_guard lock(m);
      for (auto& t : incoming) {
        t->last_activity = Clock::now();
        CURL* easy = t->easy;
        curl_multi_add_handle(multi, easy);
        running.emplace(easy, std::move(t));
      }
      incoming.clear();
    }

    int still = 0;
    curl_multi_perform(multi, &still);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = running.find(msg->easy_handle);
      if (it == running.end()) continue;
      Transfer& t = *it->second;
      StreamOutcome out;
      if (t.stopped) {
        out.end = StreamEnd::kStopped;
      } else if (msg->data.result == CURLE_OK) {
        out.end = StreamEnd::kBodyEnded;
      } else {
        out.end = StreamEnd::kFailed;
        out.error =
            t.error[0] != '\0' ? std::string(t.error) : curl_easy_strerror(msg->data.result);
      }
      end(msg->easy_handle, std::move(out));
    }

    // Cancels and idle limits, and how long the loop may sleep.
    const auto now = Clock::now();
    auto sleep = std::chrono::milliseconds(1000);
    std::vector<std::pair<CURL*, StreamOutcome>> ended;
    for (auto& [easy, t] : running) {
      if (t->ticket->cancelled()) {
        ended.emplace_back(easy, StreamOutcome{StreamEnd::kCancelled, false, {}});
        continue;
      }
      const auto deadline = t->last_activity + t->request.idle_limit;
      if (now >= deadline) {
        ended.emplace_back(
            easy, StreamOutcome{StreamEnd::kFailed, false, idle_error(t->request.idle_limit)});
        continue;
      }
      sleep = std::min(sleep, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    for (auto& [easy, out] : ended) end(easy, std::move(out));
    if (!ended.empty()) continue;

    long curl_wait = -1;
    curl_multi_timeout(multi, &curl_wait);
    if (curl_wait >= 0) sleep = std::min(sleep, std::chrono::milliseconds(curl_wait));
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(sleep.count()), nullptr);
  }
}

}  // namespace quorvane::commands
