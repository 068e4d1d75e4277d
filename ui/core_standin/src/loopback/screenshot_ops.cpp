// Screenshots: the picture of one display as it is now, held for the window until it
// saves it as PNG (written whole or not at all), copies it to the clipboard (on the
// window's thread) or discards it.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "loopback/peer.hpp"

namespace core_standin::loopback {

namespace {

using SessionPtr = const std::shared_ptr<Session>&;

// The held picture as an image of its own (the bytes are blue, green, red, alpha, which
// is what RGB32 keeps in memory).
QImage shot_image(const Session::Shot& shot) {
  // QImage built on a foreign buffer only points at it, so the copy gives the result pixels that
  // outlive the shot. A row is width * 4 bytes, 5120 for a width of 1280.
  return QImage(shot.bgra.data(), shot.width, shot.height, shot.width * 4, QImage::Format_RGB32)
      .copy();
}

}  // namespace

void add_screenshot_ops(Handlers& h) {
  auto async = [&](Op op, AsyncHandler f) { h.async[static_cast<std::size_t>(op)] = std::move(f); };

  async(Op::sessionTakeScreenshot, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    auto conn = s->conn;
    const std::int64_t d = int_arg(call, "display");
    core_frames::PatternState base;
    DisplaySpec spec;
    std::optional<std::pair<int, int>> pointer;
    {
      // Only the state the picture depends on is copied under the lock; the drawing runs later
      // without it.
      std::lock_guard lk(conn->mu);
      std::string refused;
      // The script is null for a peer the scenario lacks, so the phase is tested before the script
      // is read.
      if (conn->phase != Phase::Connected)
        refused = "not connected";
      else if (!conn->script->screenshot)
        refused = "screenshots are not supported";
      else if (d < 0 || d >= static_cast<std::int64_t>(conn->displays.size()))
        refused = "no such display";
      if (!refused.empty()) {
        // A refusal travels as the event's "msg", and the call itself still gets the default
        // reply. An empty "msg" announces a picture that is held.
        conn->emit_to_locked(*s, json{{"name", "screenshot"}, {"msg", refused}});
        return reply.ok_default();
      }
      base.counter = conn->frames;
      base.text = conn->typed;
      pointer = conn->pointer;
      spec = conn->displays[static_cast<std::size_t>(d)];
    }
    // The job holds the connection, whose lock it needs at the end, but not the session: if that
    // is gone by then, the picture is dropped without an event.
    std::weak_ptr<Session> weak = s;
    conn->run_on_pool([conn, weak, base, spec, pointer, d] {
      Session::Shot shot;
      shot.width = spec.width;
      shot.height = spec.height;
      // Four bytes a pixel, multiplied as size_t: 1280 x 720 takes 3,686,400 bytes.
      shot.bgra.resize(static_cast<std::size_t>(spec.width) *
                       static_cast<std::size_t>(spec.height) * 4);
      core_frames::draw_pattern(shot.bgra.data(), spec.width, spec.height,
                                picture_of(base, spec, static_cast<int>(d), pointer, false));
      auto session = weak.lock();
      if (!session) return;
      std::lock_guard lk(conn->mu);
      // Replaces a picture held earlier, and is stored before the event goes out, so a window
      // reacting to the event finds it.
      session->screenshot = std::move(shot);
      conn->emit_to_locked(*session, json{{"name", "screenshot"}, {"msg", ""}});
    });
    reply.ok_default();
  });

  async(Op::sessionHandleScreenshot, [](LoopbackPeer&, Reply& reply, const Call& call,
                                        SessionPtr s) {
    const std::string action = call.text("action");
    std::optional<Session::Shot> shot;
    {
      std::lock_guard lk(s->conn->mu);
      if (action == "2") {
        s->screenshot.reset();
        return reply.ok(Value{std::string()});
      }
      // A copy, so encoding needs no lock and the held picture stays for further actions until it
      // is discarded or replaced.
      shot = s->screenshot;
    }
    if (!shot) return reply.ok(Value{std::string("no screenshot is held")});
    // The path follows the prefix: "0:/tmp/a.png" saves to "/tmp/a.png".
    if (action.starts_with("0:")) {
      const std::string path = action.substr(2);
      if (path.empty() || path[0] != '/')
        return reply.ok(Value{std::string("the path is not absolute")});
      // A std::function needs a copyable callable, so the reply moves into a shared pointer;
      // `reply` must not be used after this.
      auto r = std::make_shared<Reply>(std::move(reply));
      s->conn->run_on_pool([r, path, shot = std::move(*shot)] {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!shot_image(shot).save(&buffer, "PNG"))
          return r->ok(Value{std::string("the picture was not encoded")});
        jvq_common::fs::WriteOptions options;
        options.mode = 0644;
        auto written = jvq_common::fs::write_file_atomic(
            path, std::string_view(png.constData(), png.size()), options);
        // An empty text means success; anything else is the failure to show.
        r->ok(Value{written ? std::string() : written.error().message});
      });
      return;
    }
    if (action == "1") {
      auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
      if (!gui) return reply.ok(Value{std::string("there is no clipboard")});
      // The clipboard belongs to the window's thread.
      auto r = std::make_shared<Reply>(std::move(reply));
      QImage image = shot_image(*shot);
      // On the window's own thread this runs at once; from another it is queued, and the reply
      // follows when that thread's event loop gets to it. The lambda therefore owns both image and
      // reply.
      QMetaObject::invokeMethod(
          gui,
          [r, image] {
            QGuiApplication::clipboard()->setImage(image);
            r->ok(Value{std::string()});
          },
          QThread::currentThread() == gui->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
      return;
    }
    reply.ok(Value{"unknown screenshot action \"" + action + "\""});
  });
}

}  // namespace core_standin::loopback
