#include "mcp/blocking_lane.hpp"

#include <utility>

namespace automation_cli::mcp {

BlockingLane::BlockingLane(jvq_common::Runtime& runtime)
    : box_(std::make_shared<Mailbox>(runtime.blocking_executor())) {}

BlockingLane::~BlockingLane() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lk(box_->mu);
    box_->closed = true;
    dropped.swap(box_->jobs);
  }
  box_->ready.notify_one();
}

void BlockingLane::push(std::move_only_function<void()> job) {
  bool start = false;
  {
    std::lock_guard lk(box_->mu);
    box_->jobs.push_back(std::move(job));
    start = !std::exchange(box_->serving, true);
  }
  if (start) {
    // A pool stopped before it runs serve() destroys the ticket unrun: the jobs go then,
    // or each job's awaiter (which holds this lane, and so the mailbox) would keep them.
    struct Ticket {
      std::shared_ptr<Mailbox> box;
      bool ran = false;
      ~Ticket() {
        if (ran) return;
        std::deque<std::move_only_function<void()>> dropped;
        std::lock_guard lk(box->mu);
        dropped.swap(box->jobs);
        box->serving = false;
      }
    };
    auto ticket = std::make_shared<Ticket>();
    ticket->box = box_;
    boost::asio::post(box_->pool, [ticket] {
      ticket->ran = true;
      serve(ticket->box);
    });
  } else {
    box_->ready.notify_one();
  }
}

void BlockingLane::serve(const std::shared_ptr<Mailbox>& box) {
  std::unique_lock lk(box->mu);
  for (;;) {
    box->ready.wait_for(lk, kLinger, [&] { return box->closed || !box->jobs.empty(); });
    if (box->closed || box->jobs.empty()) {
      box->serving = false;
      return;
    }
    auto job = std::move(box->jobs.front());
    box->jobs.pop_front();
    lk.unlock();
    job();
    job = nullptr;
    lk.lock();
  }
}

}  // namespace automation_cli::mcp
