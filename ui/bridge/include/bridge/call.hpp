#pragma once
// The three call kinds of the bridge. Every generated CorvellaImpl method hands its
// native call to one of these; the native call looks its symbol up first, then converts
// the arguments and calls, so a missing symbol leaks no argument record.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "bridge/errors.hpp"
#include "bridge/ports.hpp"
#include "corvella_wire.hpp"
#include "ui_abi/caller.hpp"
#include "ui_abi/ops.hpp"
#include "ui_abi/value.hpp"

namespace bridge {

// One window's share of the bridge: its queue on the window's thread and its ports.
class BridgeWindow {
 public:
  // Made on the window's thread.
  explicit BridgeWindow(PortDirectory& ports = PortDirectory::process());
  ~BridgeWindow();
  BridgeWindow(const BridgeWindow&) = delete;
  BridgeWindow& operator=(const BridgeWindow&) = delete;

  WindowId id() const noexcept { return id_; }
  PortDirectory& ports() noexcept { return ports_; }
  bool has_bridge() const noexcept { return has_bridge_; }
  void set_has_bridge() noexcept { has_bridge_ = true; }

 private:
  PortDirectory& ports_;
  std::shared_ptr<WindowQueue> queue_;
  WindowId id_;
  bool has_bridge_ = false;
};

template <class F>
F need_symbol(jvq_common::Result<F> found) {
  if (!found) throw BridgeArgumentError(found.error().message);
  return *found;
}

namespace detail {

// A reply or stream message read by the reply protocol.
struct Reply {
  enum Kind { Ok, Error, End } kind = Error;
  ui_abi::Value value;       // Ok
  std::exception_ptr error;  // Error: a BridgeError, a type error or the protocol error
};
Reply read_reply(ui_abi::Value message);

// The payload of a successful sync reply; throws the sync call's BridgeError otherwise.
ui_abi::Value read_sync_reply(ui_abi::Value reply);

template <class R, class Decode>
void complete(QPromise<R>& promise, ui_abi::Value message, Decode decode) {
  Reply r = read_reply(std::move(message));
  if (r.kind == Reply::End) r.error = std::make_exception_ptr(BridgeStreamEnded());
  if (r.kind == Reply::Ok) {
    try {
      if constexpr (std::is_void_v<R>) {
        decode(r.value);
      } else {
        promise.addResult(decode(r.value));
      }
    } catch (...) {
      promise.setException(std::current_exception());
    }
  } else {
    promise.setException(r.error);
  }
  promise.finish();
}

std::string stream_port_name(ui_abi::Op op);

}  // namespace detail

// Async: a one-shot reply port, then the native call; the future completes on the
// window's thread with the decoded value or fails with the call's error.
template <class R, class Native, class Decode>
QFuture<R> run_async(BridgeWindow& window, Native&& native, Decode decode) {
  auto promise = std::make_shared<QPromise<R>>();
  QFuture<R> future = promise->future();
  promise->start();
  Port port = window.ports().open_port(window.id(), true, [promise, decode](ui_abi::Value message) {
    detail::complete<R>(*promise, std::move(message), decode);
  });
  if (port == 0) throw BridgeArgumentError("the window's ports are closed");
  try {
    ui_abi::CallerScope caller(window.id());
    native(port);
  } catch (...) {
    window.ports().close_port(port);
    throw;
  }
  return future;
}

// Sync: the reply is decoded and then freed exactly once, whatever the outcome.
template <class R, class Native, class Decode>
R run_sync(BridgeWindow& window, CorvellaWire& wire, Native&& native, Decode decode) {
  WireSyncReply* reply = nullptr;
  CorvellaWire::free_SyncReply_fn release = nullptr;
  try {
    release = need_symbol(wire.free_SyncReply());
    ui_abi::CallerScope caller(window.id());
    reply = native();
  } catch (const std::exception& e) {
    throw BridgeError(kExecuteSyncAbort, e.what());
  }
  if (!reply) throw BridgeError(kExecuteSyncAbort, "no sync reply");
  struct Release {
    CorvellaWire::free_SyncReply_fn fn;
    WireSyncReply* reply;
    ~Release() { fn(reply); }
  } release_at_exit{release, reply};
  ui_abi::Value payload = detail::read_sync_reply(ui_abi::from_cobject(*reply));
  try {
    return decode(payload);
  } catch (const BridgeError&) {
    throw;
  } catch (const std::exception& e) {
    throw BridgeError(kExecuteSyncAbort, e.what());
  }
}

// Stream: nothing happens until listen(); then a port is opened and the native call
// made (its arguments converted only then). Items, the error and the end arrive on the
// window's thread; cancel() closes the port, and the core's later posts are refused.
template <class T>
class BridgeStream {
 public:
  using Native = std::function<void(std::int64_t port)>;
  using Decode = T (*)(const ui_abi::Value&);
  using OnItem = std::function<void(T)>;
  using OnError = std::function<void(std::exception_ptr)>;
  using OnDone = std::function<void()>;

  BridgeStream(BridgeWindow& window, ui_abi::Op op, Native native, Decode decode)
      : state_(std::make_shared<State>()) {
    state_->window = &window;
    state_->op = op;
    state_->native = std::move(native);
    state_->decode = decode;
  }

  // At most once per stream.
  void listen(OnItem on_item, OnError on_error = {}, OnDone on_done = {}) {
    State& s = *state_;
    if (s.listened) throw BridgeArgumentError("stream listened to twice");
    s.listened = true;
    s.name = detail::stream_port_name(s.op);
    s.on_item = std::move(on_item);
    s.on_error = std::move(on_error);
    s.on_done = std::move(on_done);
    std::weak_ptr<State> weak = state_;
    s.port = s.window->ports().open_port(s.window->id(), false, [weak](ui_abi::Value message) {
      if (auto st = weak.lock()) st->receive(std::move(message));
    });
    if (s.port == 0)
      return s.fail(std::make_exception_ptr(BridgeArgumentError("the window's ports are closed")));
    try {
      ui_abi::CallerScope caller(s.window->id());
      s.native(s.port);
    } catch (...) {
      s.fail(std::current_exception());
    }
  }

  void cancel() { state_->close(); }
  std::int64_t port() const { return state_->port; }
  const std::string& name() const { return state_->name; }

 private:
  struct State {
    BridgeWindow* window = nullptr;
    ui_abi::Op op{};
    Native native;
    Decode decode = nullptr;
    bool listened = false;
    bool ended = false;
    Port port = 0;
    std::string name;
    OnItem on_item;
    OnError on_error;
    OnDone on_done;

    void close() {
      if (port != 0) window->ports().close_port(port);
      ended = true;
    }
    void fail(std::exception_ptr e) {
      close();
      if (on_error) on_error(e);
    }
    void receive(ui_abi::Value message) {
      if (ended) return;
      detail::Reply r = detail::read_reply(std::move(message));
      if (r.kind == detail::Reply::End) {
        close();
        if (on_done) on_done();
        return;
      }
      if (r.kind == detail::Reply::Error) return fail(r.error);
      try {
        T item = decode(r.value);
        if (on_item) on_item(std::move(item));
      } catch (...) {
        fail(std::current_exception());
      }
    }
  };
  std::shared_ptr<State> state_;
};

// Runs `on_value` or `on_error` on completion, only while `receiver` still exists: a
// continuation that touches a window's object is dropped once the object is gone.
template <class R, class OnValue, class OnError>
void when_done(QFuture<R> future, QObject* receiver, OnValue on_value, OnError on_error) {
  QPointer<QObject> guard(receiver);
  future
      .then(QtFuture::Launch::Sync,
            [guard, on_value = std::move(on_value)](QFuture<R> done) mutable {
              if (!guard) return;
              if constexpr (std::is_void_v<R>) {
                done.waitForFinished();
                on_value();
              } else {
                on_value(done.result());
              }
            })
      .onFailed([guard, on_error = std::move(on_error)](const std::exception& e) mutable {
        if (guard) on_error(e);
      });
}

}  // namespace bridge
