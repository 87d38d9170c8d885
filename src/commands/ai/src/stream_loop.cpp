#include "commands/stream_loop.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorvane::commands {

// Bytes waiting for a reader beyond this pause the transfer; it goes on
// once the reader is down to the low mark.
constexpr std::size_t kQueueHighMark = std::size_t{1} << 20;
constexpr std::size_t kQueueLowMark = std::size_t{256} << 10;

struct StreamTicket::Shared {
  StreamLoop* loop = nullptr;
  std::atomic<bool> cancelled{false};
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> chunks;
  std::size_t queued = 0;
  bool paused = false;         // the loop paused the transfer for the reader
  bool resume_wanted = false;  // the reader caught up with a paused transfer
  bool reader_stopped = false;
  std::optional<StreamOutcome> outcome;

  void finish(StreamOutcome out) {
    {
      std::lock_guard lock(m);
      outcome = std::move(out);
    }
    cv.notify_all();
  }
};

namespace {

using Clock = std::chrono::steady_clock;
using Shared = StreamTicket::Shared;

struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  StreamRequest request;
  std::shared_ptr<Shared> shared;
  Clock::time_point last_activity = Clock::now();
  bool head_seen = false;
  long status = 0;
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
  t->status = status;
  // Only a 2xx body is read.
  if (status > 299) {
    t->stopped = true;
    return 0;
  }
  return n;
}

// Runs on the loop thread: hands the bytes over and returns.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->last_activity = Clock::now();
  Shared& s = *t->shared;
  {
    std::lock_guard lock(s.m);
    if (s.reader_stopped) {
      t->stopped = true;
      return 0;
    }
    if (s.queued >= kQueueHighMark) {
      s.paused = true;
      return CURL_WRITEFUNC_PAUSE;  // the same bytes come again on resume
    }
    s.chunks.emplace_back(data, n);
    s.queued += n;
  }
  s.cv.notify_all();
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

StreamTicket::StreamTicket(std::shared_ptr<Shared> shared, std::shared_ptr<StreamReader> reader)
    : shared_(std::move(shared)), reader_(std::move(reader)) {}

bool StreamTicket::cancelled() const {
  return shared_->cancelled.load(std::memory_order_acquire);
}

void StreamTicket::cancel() {
  shared_->cancelled.store(true, std::memory_order_release);
  shared_->cv.notify_all();
  if (shared_->loop != nullptr) shared_->loop->wake();
}

StreamOutcome StreamTicket::wait() {
  StreamOutcome out = read_body();
  // The reader may hold this ticket; the pair is let go here.
  reader_.reset();
  return out;
}

StreamOutcome StreamTicket::read_body() {
  Shared& s = *shared_;
  std::unique_lock lock(s.m);
  while (true) {
    s.cv.wait(lock, [&] { return !s.chunks.empty() || s.outcome || cancelled(); });
    if (cancelled() || s.reader_stopped) {
      s.chunks.clear();
      s.queued = 0;
      s.cv.wait(lock, [&] { return s.outcome.has_value(); });
      StreamOutcome out = *s.outcome;
      if (s.reader_stopped && !cancelled()) out.end = StreamEnd::kStopped;
      return out;
    }
    if (s.chunks.empty()) return *s.outcome;
    const std::string chunk = std::move(s.chunks.front());
    s.chunks.pop_front();
    s.queued -= chunk.size();
    bool wake_loop = false;
    if (s.paused && s.queued <= kQueueLowMark) {
      s.paused = false;
      s.resume_wanted = true;
      wake_loop = true;
    }
    lock.unlock();
    if (wake_loop && s.loop != nullptr) s.loop->wake();
    const bool more = reader_->on_chunk(chunk);
    lock.lock();
    if (!more) {
      s.reader_stopped = true;
      if (s.loop != nullptr) s.loop->wake();
    }
  }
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
    // Without a multi handle (the network library did not load) the loop
    // would only spin: every stream fails at its start instead.
    if (impl_->multi != nullptr) std::thread([impl = impl_] { impl->run(); }).detach();
  });
  auto shared = std::make_shared<Shared>();
  shared->loop = this;
  auto ticket = std::make_shared<StreamTicket>(shared, std::move(reader));
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->shared = shared;
  t->easy = impl_->multi != nullptr ? curl_easy_init() : nullptr;
  if (t->easy == nullptr) {
    shared->finish(StreamOutcome{StreamEnd::kFailed, false, 0, "failed to start the HTTP client"});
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
  // Trust comes from the bundle file alone: with a certificate folder as
  // well, libcurl reads and parses the whole bundle again for every
  // handshake, on the loop thread (tens of ms each, one after the other);
  // from the bundle alone it keeps the parsed store for the loop's streams.
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  if (!t->request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, t->request.ca_file.c_str());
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
  outcome.status = node.mapped()->status;
  auto shared = node.mapped()->shared;
  node.mapped().reset();
  shared->finish(std::move(outcome));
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

    // Cancels, readers that stopped or caught up, idle limits, and how long
    // the loop may sleep.
    const auto now = Clock::now();
    auto sleep = std::chrono::milliseconds(1000);
    std::vector<std::pair<CURL*, StreamOutcome>> ended;
    std::vector<CURL*> resumed;
    for (auto& [easy, t] : running) {
      Shared& s = *t->shared;
      if (s.cancelled.load(std::memory_order_acquire)) {
        ended.emplace_back(easy, StreamOutcome{StreamEnd::kCancelled, false, 0, {}});
        continue;
      }
      bool paused = false;
      {
        std::lock_guard lock(s.m);
        if (s.reader_stopped) {
          ended.emplace_back(easy, StreamOutcome{StreamEnd::kStopped, false, 0, {}});
          continue;
        }
        if (s.resume_wanted) {
          s.resume_wanted = false;
          resumed.push_back(easy);
          t->last_activity = now;
        }
        paused = s.paused;
      }
      // A paused transfer waits for its reader, not for the server.
      if (paused) continue;
      const auto deadline = t->last_activity + t->request.idle_limit;
      if (now >= deadline) {
        ended.emplace_back(
            easy, StreamOutcome{StreamEnd::kFailed, false, 0, idle_error(t->request.idle_limit)});
        continue;
      }
      sleep = std::min(sleep, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    // Resuming may hand over the held bytes at once, and pause again.
    for (CURL* easy : resumed) curl_easy_pause(easy, CURLPAUSE_CONT);
    for (auto& [easy, out] : ended) end(easy, std::move(out));
    if (!ended.empty() || !resumed.empty()) continue;

    long curl_wait = -1;
    curl_multi_timeout(multi, &curl_wait);
    if (curl_wait >= 0) sleep = std::min(sleep, std::chrono::milliseconds(curl_wait));
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(sleep.count()), nullptr);
  }
}

}  // namespace quorvane::commands
